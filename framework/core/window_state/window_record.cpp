/*
 * Converts window records to and from JSON text, one object per window label. Reading checks an
 * entry field by field through the typed helpers and keeps it only when all its fields pass.
 * Writing emits the same keys, so the names in parse_record and serialize_window_records must
 * change together. Neither direction touches a file or keeps state between calls.
 */
#include "framework/core/window_state/window_record.hpp"

#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

namespace dravlen::fw {
namespace {

using OrderedJson = nlohmann::ordered_json;

// Yields a value only for a number stored as an integer that fits Int; a missing key, a string or
// 800.0 gives nothing. The parser stores non-negative integers as unsigned and negative ones as
// signed, hence two range checks: x = 3000000000 exceeds 2147483647 in the first, width = -5 falls
// below 0 in the second.
template <class Int>
std::optional<Int> integer_field(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer()) return std::nullopt;
    // Compare in the widest types so that a negative width or a 40-bit x is rejected, not wrapped.
    if (it->is_number_unsigned()) {
        auto v = it->get<uint64_t>();
        if (v > static_cast<uint64_t>(std::numeric_limits<Int>::max())) return std::nullopt;
        return static_cast<Int>(v);
    }
    auto v = it->get<int64_t>();
    if (v < static_cast<int64_t>(std::numeric_limits<Int>::min()) ||
        v > static_cast<int64_t>(std::numeric_limits<Int>::max())) {
        return std::nullopt;
    }
    return static_cast<Int>(v);
}

std::optional<bool> bool_field(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

std::optional<WindowRecord> parse_record(const nlohmann::json& value) {
    if (!value.is_object()) return std::nullopt;
    auto width = integer_field<uint32_t>(value, "width");
    auto height = integer_field<uint32_t>(value, "height");
    auto x = integer_field<int32_t>(value, "x");
    auto y = integer_field<int32_t>(value, "y");
    auto prev_x = integer_field<int32_t>(value, "prev_x");
    auto prev_y = integer_field<int32_t>(value, "prev_y");
    auto maximized = bool_field(value, "maximized");
    auto visible = bool_field(value, "visible");
    auto decorated = bool_field(value, "decorated");
    auto fullscreen = bool_field(value, "fullscreen");
    if (!width || !height || !x || !y || !prev_x || !prev_y || !maximized || !visible || !decorated || !fullscreen) {
        return std::nullopt;
    }
    // Filled by position, so this order must follow the declaration of WindowRecord; swapping two
    // fields of the same type would still compile.
    return WindowRecord{*width, *height, *x, *y, *prev_x, *prev_y, *maximized, *visible, *decorated, *fullscreen};
}

}  // namespace

WindowRecords parse_window_records(std::string_view text) {
    WindowRecords records;
    // Malformed or empty text comes back as a discarded value instead of an exception.
    auto doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded() || !doc.is_object()) return records;
    for (const auto& [label, value] : doc.items()) {
        if (auto record = parse_record(value)) records.emplace(label, *record);
    }
    return records;
}

std::string serialize_window_records(const WindowRecords& records) {
    // Made an object explicitly because a default-constructed value is null: with no records the
    // text is {} rather than null.
    OrderedJson doc = OrderedJson::object();
    for (const auto& [label, r] : records) {
        OrderedJson entry = OrderedJson::object();
        entry["width"] = r.width;
        entry["height"] = r.height;
        entry["x"] = r.x;
        entry["y"] = r.y;
        entry["prev_x"] = r.prev_x;
        entry["prev_y"] = r.prev_y;
        entry["maximized"] = r.maximized;
        entry["visible"] = r.visible;
        entry["decorated"] = r.decorated;
        entry["fullscreen"] = r.fullscreen;
        doc[label] = std::move(entry);
    }
    // Labels come from our own code, but replace rather than throw should one ever be invalid UTF-8.
    return doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace dravlen::fw
