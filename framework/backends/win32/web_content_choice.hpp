#pragma once
// Which web content the platform's windows are made with: one place to change when the engine
// does.
#include "framework/backends/win32/web_content.hpp"

namespace dravlen::fw::win32 {

WebContentFactory web_content_factory();

}  // namespace dravlen::fw::win32
