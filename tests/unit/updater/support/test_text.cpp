// The portable part of the updater tests' helpers: files as text, base64.
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <sodium.h>

#include "tests/unit/updater/support/test_support.hpp"

namespace dravlen::test {

std::string read_text(const std::filesystem::path& file) {
    // Binary mode keeps line ends as they are. A file that cannot be opened yields empty text, not
    // an exception, and UpdateServer::requests() leans on that before a log exists.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_text(const std::filesystem::path& file, std::string_view text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::string base64(std::string_view bytes) {
    // Repeated calls are fine: once initialised, sodium_init answers 1, and a negative value alone
    // means failure.
    if (sodium_init() < 0) throw std::runtime_error("sodium_init failed");
    const auto variant = sodium_base64_VARIANT_ORIGINAL;
    // The length libsodium gives includes a terminating NUL. One byte of input needs 5: four
    // characters and the NUL.
    std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      variant);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

std::string base64_decode(std::string_view text) {
    if (sodium_init() < 0) throw std::runtime_error("sodium_init failed");
    // Decoded data is shorter than its base64, so the input's size is room enough.
    std::string out(text.size(), '\0');
    std::size_t len = 0;
    // No characters are set to be ignored and no end pointer is given, so a blank, a newline or
    // trailing text makes the decoding fail.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                          nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
        throw std::runtime_error("not base64");
    }
    out.resize(len);
    return out;
}

}  // namespace dravlen::test
