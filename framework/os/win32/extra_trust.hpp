#pragma once
// Certificate authorities trusted besides the system's store, for builds that talk to a test server
// with a throw-away authority. WinHTTP itself knows only the system's store: such a request is made
// with unknown authorities tolerated, and the server's chain is then checked here, before any of
// the body is read.

#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>

#include <memory>
#include <string>

#include "framework/core/base/result.hpp"

namespace dravlen::fw::os::win32 {

class ExtraTrust {
public:
    // Reads the PEM certificates of `file` (UTF-8 path); a file without one is an error.
    static Result<ExtraTrust> load(const std::string& file);

    // Accepts the server of a request whose response has arrived when its chain ends in one of
    // these authorities or in one the system trusts. Its name was checked by WinHTTP, against the
    // host the request ended at after redirects (only an unknown authority is tolerated).
    Result<void> check_server(HINTERNET request) const;

private:
    struct StoreCloser {
        void operator()(void* store) const { ::CertCloseStore(static_cast<HCERTSTORE>(store), 0); }
    };
    explicit ExtraTrust(HCERTSTORE store) : store_(store) {}
    std::unique_ptr<void, StoreCloser> store_;
};

}  // namespace dravlen::fw::os::win32
