#pragma once
// What is remembered of one window between runs, and the file that holds the records of all
// windows keyed by label.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace dravlen::fw {

struct WindowRecord {
    uint32_t width = 0;       // inner, physical pixels, last seen neither maximised nor minimised
    uint32_t height = 0;
    int32_t x = 0;            // outer, physical pixels
    int32_t y = 0;
    int32_t prev_x = 0;       // position before the latest recorded move: the normal position of
    int32_t prev_y = 0;       // a window whose latest move was its maximisation
    bool maximized = false;
    bool visible = true;
    bool decorated = true;
    bool fullscreen = false;

    // All zeros, visible, decorated, neither maximised nor fullscreen: carries no information, so
    // it is treated exactly like a missing record.
    bool is_default() const { return *this == WindowRecord{}; }
    bool operator==(const WindowRecord&) const = default;
};

using WindowRecords = std::map<std::string, WindowRecord, std::less<>>;

// Text that is not a JSON object gives no records at all. Inside an object, an entry that is not
// a complete, well-typed record is skipped, so one damaged entry does not cost the others.
WindowRecords parse_window_records(std::string_view text);

// Pretty-printed with two-space indentation, fields in declaration order, ending in a line break.
std::string serialize_window_records(const WindowRecords& records);

}  // namespace dravlen::fw
