#pragma once
// Minisign public keys and signatures, and their verification with libsodium.
//
// Both travel as base64 text of the minisign file: the updater's key is the base64 of a public-key
// file, a release's "signature" is the base64 of a signature file. A signature is accepted only when
// its key id is the key's id, its Ed25519 signature covers the data, and the global signature covers
// the signature together with its trusted comment (so the comment cannot be swapped either).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <sodium.h>

#include "framework/core/base/result.hpp"

namespace dravlen::fw::updater::minisign {

inline constexpr std::size_t kKeyIdBytes = 8;
inline constexpr std::size_t kPublicKeyBytes = 32;
inline constexpr std::size_t kSignatureBytes = 64;
inline constexpr std::size_t kPrehashBytes = 64;  // BLAKE2b-512

using KeyId = std::array<std::uint8_t, kKeyIdBytes>;

struct PublicKey {
    KeyId key_id{};
    std::array<std::uint8_t, kPublicKeyBytes> key{};
};

enum class Algorithm {
    Prehashed,  // "ED": the signature covers BLAKE2b-512 of the data
    Legacy,     // "Ed": the signature covers the data itself
};

struct Signature {
    Algorithm algorithm = Algorithm::Prehashed;
    KeyId key_id{};
    std::array<std::uint8_t, kSignatureBytes> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, kSignatureBytes> global_signature{};
};

// base64 of a public-key file: an "untrusted comment:" line, then the key line.
Result<PublicKey> parse_public_key(std::string_view base64_text);

// base64 of a signature file: untrusted comment, signature line, trusted comment, global signature.
Result<Signature> parse_signature(std::string_view base64_text);

// Key id and global signature only: lets a caller refuse a release signed by another key before
// downloading anything.
Result<void> check_signer(const PublicKey& key, const Signature& sig);

// Full verification over the data in memory, for either algorithm.
Result<void> verify(const PublicKey& key, const Signature& sig, std::span<const std::uint8_t> data);

// Full verification of a prehashed signature given the data's BLAKE2b-512 digest, which a caller
// computes while streaming. Refuses legacy signatures: they need the data itself.
Result<void> verify_prehash(const PublicKey& key, const Signature& sig,
                            const std::array<std::uint8_t, kPrehashBytes>& digest);

// Incremental BLAKE2b-512, the prehash of "ED" signatures.
class Prehasher {
public:
    Prehasher();
    void update(std::span<const std::uint8_t> bytes);
    std::array<std::uint8_t, kPrehashBytes> finish();

private:
    crypto_generichash_blake2b_state state_{};
};

}  // namespace dravlen::fw::updater::minisign
