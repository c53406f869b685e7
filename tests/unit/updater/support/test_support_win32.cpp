// The updater tests' helpers on Windows. Programs of the build machine cannot be run from here, so
// the minisign keys and signatures were made by the minisign command at build time
// (make_minisign_fixtures.sh) and are handed out as if made now.
#include "tests/unit/updater/support/test_support.hpp"

#include <random>
#include <stdexcept>

namespace dravlen::test {
namespace {

const std::filesystem::path kFixtures = DRAVLEN_MINISIGN_FIXTURES;

}  // namespace

TempDir::TempDir() {
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = std::filesystem::temp_directory_path() /
                         ("dravlen-updater-test-" + std::to_string(rd()) + std::to_string(rd()));
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("no temporary folder could be made");
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

int run(const std::vector<std::string>&, const std::filesystem::path&) { return -1; }

MinisignKey make_minisign_key(const std::filesystem::path& dir, const std::string& name) {
    MinisignKey key{dir / (name + ".pub"), dir / (name + ".key"), {}};
    std::filesystem::copy_file(kFixtures / (name + ".pub"), key.public_file);
    std::filesystem::copy_file(kFixtures / (name + ".key"), key.secret_file);
    key.public_b64 = base64(read_text(key.public_file));
    return key;
}

std::string minisign_sign(const MinisignKey& key, const std::filesystem::path& file, bool legacy,
                          const std::string& trusted_comment) {
    const auto signed_copy = kFixtures / file.filename();
    if (!std::filesystem::exists(signed_copy) || read_text(signed_copy) != read_text(file)) {
        throw std::runtime_error("no signature of this content of " + file.filename().string() +
                                 " was made at build time (make_minisign_fixtures.sh)");
    }
    const auto stem = file.filename().string() + "." + key.public_file.stem().string();
    if (trusted_comment.empty()) return base64(read_text(kFixtures / (stem + (legacy ? ".legacy.minisig" : ".minisig"))));
    // Signatures with a comment of their own were made once per line of minisign_trusted_comments.txt;
    // each signature file states its comment.
    const std::string wanted = "\ntrusted comment: " + trusted_comment + "\n";
    for (const auto& entry : std::filesystem::directory_iterator(kFixtures)) {
        const auto name = entry.path().filename().string();
        if (legacy || !name.starts_with(stem + ".t") || !name.ends_with(".minisig")) continue;
        const auto text = read_text(entry.path());
        if (text.find(wanted) != std::string::npos) return base64(text);
    }
    throw std::runtime_error("no signature with the trusted comment \"" + trusted_comment +
                             "\" was made at build time (add it to minisign_trusted_comments.txt)");
}

}  // namespace dravlen::test
