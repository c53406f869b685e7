#pragma once
// A stand-in for the web view: a plain child window that shows the address it was last asked to
// load (as its window text, which tests read from outside) and remembers every request; a hidden
// child of it holds the last event delivered to the page the same way. It runs the whole shell
// before a real engine is there; it renders nothing and calls no sink.
#include "framework/backends/win32/web_content.hpp"

#include <string>
#include <vector>

namespace dravlen::fw::win32 {

class StandInContent final : public WebContent {
public:
    static Result<std::unique_ptr<StandInContent>> create(HWND parent, const WebContentOptions& options);
    ~StandInContent() override;
    StandInContent(const StandInContent&) = delete;
    StandInContent& operator=(const StandInContent&) = delete;

    void set_bounds(const RECT& client) override;
    void set_visible(bool visible) override;
    void focus() override;
    Result<void> navigate(const std::string& url) override;
    void deliver_event(const std::string& event, const std::string& payload_json) override;

    const std::vector<std::string>& loads() const { return loads_; }
    const std::vector<std::string>& events() const { return events_; }
    HWND hwnd() const { return hwnd_; }

    // Class name of the child window, for tests that look for it.
    static constexpr wchar_t kClassName[] = L"DravlenStandInContent";
    static constexpr wchar_t kEventsClassName[] = L"DravlenStandInEvents";

private:
    explicit StandInContent(HWND hwnd, HWND events) : hwnd_(hwnd), events_hwnd_(events) {}
    HWND hwnd_;
    HWND events_hwnd_;
    std::vector<std::string> loads_;
    std::vector<std::string> events_;
};

WebContentFactory stand_in_content_factory();

}  // namespace dravlen::fw::win32
