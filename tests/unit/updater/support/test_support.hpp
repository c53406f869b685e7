#pragma once
// Helpers for the updater tests: scratch folders, running tools, and real minisign keys and
// signatures made by the minisign command at test time.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace dravlen::test {

class TempDir {
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Runs a program (found on PATH) with stdin from /dev/null and both outputs appended to `log`;
// answers its exit status, or -1 when it could not run or did not exit normally.
int run(const std::vector<std::string>& argv, const std::filesystem::path& log = "/dev/null");

std::string read_text(const std::filesystem::path& file);
void write_text(const std::filesystem::path& file, std::string_view text);
std::string base64(std::string_view bytes);
std::string base64_decode(std::string_view text);

struct MinisignKey {
    std::filesystem::path public_file;
    std::filesystem::path secret_file;
    std::string public_b64;  // base64 of the public-key file, as the updater takes it
};

// `minisign -G -W` in `dir`.
MinisignKey make_minisign_key(const std::filesystem::path& dir, const std::string& name);

// `minisign -S` (prehashed) or `minisign -S -l` (legacy), with `-t trusted_comment` unless it is
// empty: the base64 of the signature file.
std::string minisign_sign(const MinisignKey& key, const std::filesystem::path& file, bool legacy = false,
                          const std::string& trusted_comment = "");

}  // namespace dravlen::test
