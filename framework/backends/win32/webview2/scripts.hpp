#pragma once
// The scripts every frame gets before its own: the page half of the bridge, the relay and the input
// rule on this backend's transport half, then the link rule that rides on them.
#include <string>

namespace dravlen::fw::win32 {

std::string bridge_scripts();

}  // namespace dravlen::fw::win32
