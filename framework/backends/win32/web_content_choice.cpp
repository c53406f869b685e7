#include "framework/backends/win32/web_content_choice.hpp"

#include "framework/backends/win32/stand_in_content.hpp"

namespace dravlen::fw::win32 {

// The stand-in until the system web engine's content is built here.
WebContentFactory web_content_factory() { return stand_in_content_factory(); }

}  // namespace dravlen::fw::win32
