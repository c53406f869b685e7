#include "framework/core/updater/download.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "framework/core/updater/http_client.hpp"
#include "framework/core/updater/minisign.hpp"
#include "framework/core/updater/transport.hpp"

namespace dravlen::fw::updater {
namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Closing reports late write errors (a full disk on some file systems), so it is checked.
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

// Reads the file back for a legacy signature; its size was capped during the download.
Result<std::vector<std::uint8_t>> read_back(const std::filesystem::path& file, std::uint64_t expected) {
    Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0) return make_error("cannot read back the installer: " + std::string(std::strerror(errno)));
    std::vector<std::uint8_t> data(static_cast<std::size_t>(expected));
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::read(fd.get(), data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return make_error("the installer changed on disk before it was verified");
        done += static_cast<std::size_t>(n);
    }
    std::uint8_t extra = 0;
    if (::read(fd.get(), &extra, 1) != 0) return make_error("the installer changed on disk before it was verified");
    return data;
}

}  // namespace

Result<VerifiedInstaller> download_and_verify(const Config& config, const Release& release) {
    auto key = minisign::parse_public_key(config.pubkey_b64);
    if (!key) return Error{key.error()};
    auto signature = minisign::parse_signature(release.signature);
    if (!signature) return Error{signature.error()};
    // A release signed by another key is refused before a byte is downloaded.
    if (auto signer = minisign::check_signer(*key, *signature); !signer) return Error{signer.error()};
    // The comment's signature is verified now, so what it says can be trusted: an older release
    // re-announced under a newer version is refused before it is downloaded.
    if (auto bound = check_release_binding(signature->trusted_comment, config.release_name, release); !bound) {
        return Error{bound.error()};
    }
    if (auto allowed = check_scheme(release.url, config); !allowed) return Error{allowed.error()};

    const bool legacy = signature->algorithm == minisign::Algorithm::Legacy;

    auto dir = PrivateDir::create(config.temp_root, "dravlen-update-");
    if (!dir) return Error{dir.error()};
    const auto file = dir->path() / ("installer." + config.installer_kind);
    // Created here and nowhere else: O_EXCL and O_NOFOLLOW refuse anything planted in its place.
    Fd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0) return make_error("cannot create the installer file: " + std::string(std::strerror(errno)));

    minisign::Prehasher hasher;
    bool write_failed = false;
    bool legacy_too_large = false;
    std::uint64_t written = 0;
    const auto sink = [&](std::span<const std::uint8_t> bytes) {
        written += bytes.size();
        if (legacy && written > kLegacySignatureMaxBytes) {
            legacy_too_large = true;
            return false;
        }
        if (!write_all(fd.get(), bytes)) {
            write_failed = true;
            return false;
        }
        if (!legacy) hasher.update(bytes);
        return true;
    };
    auto response = http::get(release.url, "application/octet-stream", http_options(config),
                              config.max_installer_bytes, sink);
    if (write_failed) return make_error("cannot write the installer file: " + std::string(std::strerror(errno)));
    if (legacy_too_large) {
        return make_error("a legacy signature is refused for an installer over " +
                          std::to_string(kLegacySignatureMaxBytes) + " bytes");
    }
    if (!response) return Error{response.error()};
    if (response->status < 200 || response->status > 299) {
        return make_error("Download request failed with status: " + std::to_string(response->status));
    }
    if (!fd.close()) return make_error("cannot write the installer file: " + std::string(std::strerror(errno)));

    Result<void> verified = success();
    if (legacy) {
        auto data = read_back(file, response->body_bytes);
        if (!data) return Error{data.error()};
        verified = minisign::verify(*key, *signature, *data);
    } else {
        verified = minisign::verify_prehash(*key, *signature, hasher.finish());
    }
    if (!verified) return Error{verified.error()};
    return VerifiedInstaller{std::move(*dir), file};
}

}  // namespace dravlen::fw::updater
