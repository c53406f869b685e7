#include "framework/core/updater/minisign.hpp"

#include <optional>
#include <vector>

namespace dravlen::fw::updater::minisign {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// A signature file is four short lines; the trusted comment is the only free text and minisign
// itself caps it at 8 KiB. Anything much larger is not a signature.
constexpr std::size_t kMaxFileText = 16 * 1024;

bool sodium_ready() {
    // Idempotent and thread-safe; a negative answer means the library cannot be used at all.
    return sodium_init() >= 0;
}

std::string_view trim_blanks(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// Strict standard base64: padding required, no blanks inside, nothing left over.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text, std::size_t max_bytes) {
    std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
    if (out.size() > max_bytes + 3) return std::nullopt;
    std::size_t len = 0;
    const char* end = nullptr;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    out.resize(len);
    return out;
}

// Splits the file text into lines, accepting "\n" or "\r\n" endings and a missing final newline.
// Trailing empty lines are dropped; any other extra line makes the file malformed for the caller.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        auto line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

Result<std::string> decode_file_text(std::string_view base64_text, std::string_view what) {
    if (!sodium_ready()) return make_error("the crypto library could not be initialised");
    auto decoded = decode_base64(trim_blanks(base64_text), kMaxFileText);
    if (!decoded) return make_error(std::string(what) + " is not valid base64");
    return std::string(decoded->begin(), decoded->end());
}

template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& out, const std::vector<std::uint8_t>& in, std::size_t offset) {
    std::copy(in.begin() + static_cast<std::ptrdiff_t>(offset),
              in.begin() + static_cast<std::ptrdiff_t>(offset + N), out.begin());
}

// The global signature covers the data signature followed by the trusted comment's text.
bool global_signature_valid(const PublicKey& key, const Signature& sig) {
    std::vector<std::uint8_t> message(sig.signature.begin(), sig.signature.end());
    message.insert(message.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
    return crypto_sign_verify_detached(sig.global_signature.data(), message.data(), message.size(),
                                       key.key.data()) == 0;
}

Result<void> verify_data_signature(const PublicKey& key, const Signature& sig, const std::uint8_t* data,
                                   std::size_t size) {
    if (auto signer = check_signer(key, sig); !signer) return signer;
    if (crypto_sign_verify_detached(sig.signature.data(), data, size, key.key.data()) != 0) {
        return make_error("the signature does not match the data");
    }
    return success();
}

}  // namespace

Result<PublicKey> parse_public_key(std::string_view base64_text) {
    auto text = decode_file_text(base64_text, "the public key");
    if (!text) return Error{text.error()};
    const auto lines = split_lines(*text);
    if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix)) {
        return make_error("the public key is not a minisign public-key file");
    }
    auto raw = decode_base64(lines[1], 64);
    if (!raw || raw->size() != 2 + kKeyIdBytes + kPublicKeyBytes) {
        return make_error("the public key line is malformed");
    }
    if ((*raw)[0] != 'E' || (*raw)[1] != 'd') return make_error("the public key is not an Ed25519 key");
    PublicKey key;
    copy_into(key.key_id, *raw, 2);
    copy_into(key.key, *raw, 2 + kKeyIdBytes);
    return key;
}

Result<Signature> parse_signature(std::string_view base64_text) {
    auto text = decode_file_text(base64_text, "the signature");
    if (!text) return Error{text.error()};
    const auto lines = split_lines(*text);
    if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix)) {
        return make_error("the signature is not a minisign signature file");
    }
    auto raw = decode_base64(lines[1], 128);
    if (!raw || raw->size() != 2 + kKeyIdBytes + kSignatureBytes) {
        return make_error("the signature line is malformed");
    }
    Signature sig;
    if ((*raw)[0] == 'E' && (*raw)[1] == 'D') {
        sig.algorithm = Algorithm::Prehashed;
    } else if ((*raw)[0] == 'E' && (*raw)[1] == 'd') {
        sig.algorithm = Algorithm::Legacy;
    } else {
        return make_error("the signature uses an unknown algorithm");
    }
    copy_into(sig.key_id, *raw, 2);
    copy_into(sig.signature, *raw, 2 + kKeyIdBytes);
    sig.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
    auto global = decode_base64(lines[3], 128);
    if (!global || global->size() != kSignatureBytes) {
        return make_error("the global signature line is malformed");
    }
    copy_into(sig.global_signature, *global, 0);
    return sig;
}

Result<void> check_signer(const PublicKey& key, const Signature& sig) {
    if (!sodium_ready()) return make_error("the crypto library could not be initialised");
    if (key.key_id != sig.key_id) return make_error("the signature was made by another key");
    if (!global_signature_valid(key, sig)) return make_error("the trusted comment's signature is invalid");
    return success();
}

Result<void> verify(const PublicKey& key, const Signature& sig, std::span<const std::uint8_t> data) {
    if (sig.algorithm == Algorithm::Prehashed) {
        Prehasher hasher;
        hasher.update(data);
        return verify_prehash(key, sig, hasher.finish());
    }
    return verify_data_signature(key, sig, data.data(), data.size());
}

Result<void> verify_prehash(const PublicKey& key, const Signature& sig,
                            const std::array<std::uint8_t, kPrehashBytes>& digest) {
    if (sig.algorithm != Algorithm::Prehashed) {
        return make_error("a legacy signature cannot be checked against a digest");
    }
    return verify_data_signature(key, sig, digest.data(), digest.size());
}

Prehasher::Prehasher() {
    // The state must be set up even when sodium_init fails; verification then refuses anyway.
    (void)sodium_ready();
    crypto_generichash_blake2b_init(&state_, nullptr, 0, kPrehashBytes);
}

void Prehasher::update(std::span<const std::uint8_t> bytes) {
    crypto_generichash_blake2b_update(&state_, bytes.data(), bytes.size());
}

std::array<std::uint8_t, kPrehashBytes> Prehasher::finish() {
    std::array<std::uint8_t, kPrehashBytes> digest{};
    crypto_generichash_blake2b_final(&state_, digest.data(), digest.size());
    return digest;
}

}  // namespace dravlen::fw::updater::minisign
