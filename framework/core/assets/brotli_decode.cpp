#include "framework/core/assets/brotli_decode.hpp"

#include <brotli/decode.h>

namespace dravlen::fw {

Result<std::string> brotli_decode(std::span<const unsigned char> compressed, std::size_t expected_size) {
    // One spare byte lets a stream that is longer than announced show up as such.
    std::string out(expected_size + 1, '\0');
    std::size_t decoded = out.size();
    BrotliDecoderResult rc = BrotliDecoderDecompress(compressed.size(), compressed.data(), &decoded,
                                                     reinterpret_cast<uint8_t*>(out.data()));
    if (rc != BROTLI_DECODER_RESULT_SUCCESS) return make_error("asset data is damaged");
    if (decoded != expected_size) return make_error("asset data has an unexpected length");
    out.resize(decoded);
    return out;
}

}  // namespace dravlen::fw
