#include "framework/backends/win32/webview2/scripts.hpp"

#include "framework/backends/win32/webview2/webview2_bridge_js.hpp"
#include "framework/core/bridge/page/page_scripts.hpp"

namespace dravlen::fw::win32 {

std::string bridge_scripts() {
    std::string out(page::page_bridge_script());
    out += "\n;\n";
    out += page::bridge_transport_script(scripts::kWebView2BridgeScript);
    out += "\n;\n";
    out += page::link_opener_script();
    return out;
}

}  // namespace dravlen::fw::win32
