/*
 * Turns a web engine failure into words the user can act on, shows them through the platform and
 * hands the same words back as the error. A failure of another kind passes through unchanged, with
 * nothing shown.
 */
#include "src/window/window_failure.hpp"

#include <dravlen/build_config.hpp>

#include "framework/core/platform/platform.hpp"

namespace dravlen::shell {

std::optional<std::string> engine_failure_text(const fw::Error& error) {
    const std::string product(build::kProductName);
    switch (error.kind) {
        case fw::ErrorKind::WebEngineFileMissing:
            // The message is spliced in after "its file" and before a full stop, so it must read
            // as the rest of that sentence.
            return product + " cannot open its window: its file " + error.message + ".\n\nInstall " + product +
                   " again to restore it.";
        case fw::ErrorKind::WebEngineUnavailable:
            return product + " cannot open its window: " + error.message + ".\n\n" + product +
                   " shows its workbench with the Microsoft Edge WebView2 Runtime. Install the Evergreen WebView2 "
                   "Runtime from Microsoft (https://developer.microsoft.com/microsoft-edge/webview2/), then start " +
                   product + " again.";
        case fw::ErrorKind::Failed:
            break;
    }
    return std::nullopt;
}

fw::Error report_window_failure(fw::Platform& platform, const fw::Error& error) {
    auto text = engine_failure_text(error);
    if (!text) return error;
    platform.show_error_message(std::string(build::kProductName), *text);
    // The kind is kept, so a caller can still tell the failures apart.
    return fw::Error{*text, error.kind};
}

}  // namespace dravlen::shell
