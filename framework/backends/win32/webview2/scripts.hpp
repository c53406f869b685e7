#pragma once
// The scripts every frame gets before its own: the page half of the bridge, the relay with this
// backend's transport half, then the link rule that rides on the relay.
#include <string>

namespace dravlen::fw::win32 {

std::string bridge_scripts();

}  // namespace dravlen::fw::win32
