/*
 * Packs a launch message into a length-prefixed frame and unpacks it again. The receiver passes
 * the first four bytes to decode_handoff_length, reads as many bytes as it reports and hands them
 * to decode_handoff_payload. Both directions apply the same size cap and NUL rule, and a failure
 * yields nothing rather than a partial message.
 */
#include "framework/core/base/handoff_message.hpp"

namespace dravlen::fw {
namespace {

// Shifting makes the byte order independent of the machine: 258 is written as 00 00 01 02.
void put_u32(std::string& out, uint32_t v) {
    out.push_back(static_cast<char>((v >> 24) & 0xff));
    out.push_back(static_cast<char>((v >> 16) & 0xff));
    out.push_back(static_cast<char>((v >> 8) & 0xff));
    out.push_back(static_cast<char>(v & 0xff));
}

// A cursor over bytes it does not own; each successful read drops its bytes from the front of the
// view. After a failed read the position is not restored: str may already have consumed the
// length, so callers must give up.
class Reader {
public:
    explicit Reader(std::string_view data) : data_(data) {}

    std::optional<uint32_t> u32() {
        if (data_.size() < 4) return std::nullopt;
        uint32_t v = 0;
        // Without the cast to uint8_t a byte from 0x80 up would be sign-extended where char is
        // signed and would overwrite the higher bits.
        for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(data_[static_cast<size_t>(i)]);
        data_.remove_prefix(4);
        return v;
    }

    std::optional<std::string> str() {
        auto len = u32();
        // Compared with the bytes left before anything is copied, so an inflated length allocates
        // nothing.
        if (!len || *len > data_.size()) return std::nullopt;
        std::string s(data_.substr(0, *len));
        if (s.find('\0') != std::string::npos) return std::nullopt;
        data_.remove_prefix(*len);
        return s;
    }

    bool done() const { return data_.empty(); }

private:
    std::string_view data_;
};

bool fits(const std::string& s) { return s.find('\0') == std::string::npos; }

}  // namespace

std::optional<std::string> encode_handoff(const Handoff& h) {
    std::string payload;
    put_u32(payload, static_cast<uint32_t>(h.args.size()));
    auto add = [&](const std::string& s) {
        // Checking the single string first keeps its 32-bit length exact; the check at the end
        // limits the running total, length fields included.
        if (!fits(s) || s.size() > kMaxHandoffPayload) return false;
        put_u32(payload, static_cast<uint32_t>(s.size()));
        payload += s;
        return payload.size() <= kMaxHandoffPayload;
    };
    for (const auto& a : h.args) {
        if (!add(a)) return std::nullopt;
    }
    if (!add(h.cwd) || !add(h.startup_id)) return std::nullopt;
    std::string frame;
    put_u32(frame, static_cast<uint32_t>(payload.size()));
    return frame + payload;
}

std::optional<uint32_t> decode_handoff_length(std::string_view header) {
    Reader r(header);
    auto len = r.u32();
    if (!len || !r.done() || *len > kMaxHandoffPayload) return std::nullopt;
    return len;
}

std::optional<Handoff> decode_handoff_payload(std::string_view payload) {
    if (payload.size() > kMaxHandoffPayload) return std::nullopt;
    Reader r(payload);
    auto count = r.u32();
    // Every argument needs at least its length field: a count beyond that is a lie.
    if (!count || *count > payload.size() / 4) return std::nullopt;
    Handoff h;
    // The check above limits this reservation to 65536 entries (262144 / 4).
    h.args.reserve(*count);
    for (uint32_t i = 0; i < *count; ++i) {
        auto a = r.str();
        if (!a) return std::nullopt;
        h.args.push_back(std::move(*a));
    }
    auto cwd = r.str();
    auto startup_id = r.str();
    if (!cwd || !startup_id || !r.done()) return std::nullopt;
    h.cwd = std::move(*cwd);
    h.startup_id = std::move(*startup_id);
    return h;
}

}  // namespace dravlen::fw
