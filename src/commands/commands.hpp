#pragma once
// The six commands pages call. Which page may call which is decided by the capabilities before any
// of this runs.

namespace dravlen::fw {
class AppBuilder;
}

namespace dravlen::shell {

void register_commands(fw::AppBuilder& builder);

}  // namespace dravlen::shell
