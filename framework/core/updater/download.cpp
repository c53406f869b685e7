#include "framework/core/updater/download.hpp"

#include <string>
#include <vector>

#include "framework/core/base/new_file.hpp"
#include "framework/core/updater/http_client.hpp"
#include "framework/core/updater/minisign.hpp"
#include "framework/core/updater/transport.hpp"

namespace dravlen::fw::updater {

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

    auto dir = PrivateDir::create(config.temp_root, config.temp_prefix);
    if (!dir) return Error{dir.error()};
    const auto file = dir->path() / installer_file_name(config.installer_kind);
    // Created here and nowhere else: anything planted in its place is refused.
    auto out = NewFile::create(file);
    if (!out) return make_error("cannot create the installer file: " + out.error());

    minisign::Prehasher hasher;
    std::string write_error;
    bool legacy_too_large = false;
    std::uint64_t written = 0;
    const auto sink = [&](std::span<const std::uint8_t> bytes) {
        written += bytes.size();
        if (legacy && written > kLegacySignatureMaxBytes) {
            legacy_too_large = true;
            return false;
        }
        if (auto written_ok = out->write(bytes); !written_ok) {
            write_error = written_ok.error();
            return false;
        }
        if (!legacy) hasher.update(bytes);
        return true;
    };
    auto response = http::get(release.url, "application/octet-stream", http_options(config),
                              config.max_installer_bytes, sink);
    if (!write_error.empty()) return make_error("cannot write the installer file: " + write_error);
    if (legacy_too_large) {
        return make_error("a legacy signature is refused for an installer over " +
                          std::to_string(kLegacySignatureMaxBytes) + " bytes");
    }
    if (!response) return Error{response.error()};
    if (response->status < 200 || response->status > 299) {
        return make_error("Download request failed with status: " + std::to_string(response->status));
    }
    if (auto closed = out->close(); !closed) return make_error("cannot write the installer file: " + closed.error());

    Result<void> verified = success();
    if (legacy) {
        // Read back for a legacy signature; its size was capped during the download.
        auto data = read_exactly(file, response->body_bytes);
        if (!data) {
            if (data.error() == "changed on disk") return make_error("the installer changed on disk before it was verified");
            return make_error("cannot read back the installer: " + data.error());
        }
        verified = minisign::verify(*key, *signature, *data);
    } else {
        verified = minisign::verify_prehash(*key, *signature, hasher.finish());
    }
    if (!verified) return Error{verified.error()};
    return VerifiedInstaller{std::move(*dir), file};
}

}  // namespace dravlen::fw::updater
