#include "framework/core/assets/csp_hash.hpp"

#include <array>

#include <sodium.h>

namespace dravlen::fw {

namespace {

bool sodium_ready() {
    // sodium_init is safe to call from several threads and more than once.
    return sodium_init() >= 0;
}

std::string to_base64(const unsigned char* data, std::size_t size) {
    const int variant = sodium_base64_VARIANT_ORIGINAL;
    std::string out(sodium_base64_ENCODED_LEN(size, variant), '\0');
    sodium_bin2base64(out.data(), out.size(), data, size, variant);
    out.resize(out.size() - 1);  // the encoded length counts the terminating NUL
    return out;
}

// 18 bytes are 144 bits and fill 24 base64 characters exactly, so the nonce has no padding.
constexpr std::size_t kNonceBytes = 18;

}  // namespace

Result<std::string> csp_sha256_source(std::span<const unsigned char> bytes) {
    if (!sodium_ready()) return make_error("libsodium could not be initialised");
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), bytes.data(), bytes.size());
    return "'sha256-" + to_base64(digest.data(), digest.size()) + "'";
}

Result<std::string> random_csp_nonce() {
    if (!sodium_ready()) return make_error("libsodium could not be initialised");
    std::array<unsigned char, kNonceBytes> raw{};
    randombytes_buf(raw.data(), raw.size());
    return to_base64(raw.data(), raw.size());
}

}  // namespace dravlen::fw
