#include "framework/core/bridge/page/page_scripts.hpp"

#include "framework/core/base/desktop_schemes.hpp"
#include "framework/core/bridge/page/bridge_relay_js.hpp"
#include "framework/core/bridge/page/link_opener_js.hpp"
#include "framework/core/bridge/page/page_bridge_js.hpp"
#include "framework/core/bridge/page/user_input_js.hpp"

namespace dravlen::fw::page {

std::string_view page_bridge_script() { return scripts::kPageBridgeScript; }

std::string bridge_transport_script(std::string_view transport) {
    // Both scripts are function expressions given the one transport value; line breaks keep a
    // trailing comment of any script from swallowing what follows it.
    std::string out = "(function (transport) {\n(\n";
    out += scripts::kBridgeRelayScript;
    out += "\n)(transport);\n(\n";
    out += scripts::kUserInputScript;
    out += "\n)(transport);\n})(\n";
    out += transport;
    out += "\n);\n";
    return out;
}

std::string link_opener_script() {
    constexpr std::string_view kPlaceholder = "/*@desktop-schemes@*/";
    std::string schemes;
    for (std::string_view s : kDesktopHandlerSchemes) {
        if (!schemes.empty()) schemes += ", ";
        // URL.protocol form, as the script compares it.
        schemes += "'" + std::string(s) + ":'";
    }
    std::string text(scripts::kLinkOpenerScript);
    auto at = text.find(kPlaceholder);
    // The build embeds the script it was written with; a missing placeholder is caught by tests.
    if (at != std::string::npos) text.replace(at, kPlaceholder.size(), schemes);
    return text;
}

}  // namespace dravlen::fw::page
