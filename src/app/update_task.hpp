#pragma once
// The background update: once per launch, silent on every failure.

namespace dravlen::fw {
class App;
}

namespace dravlen::shell {

// Starts the task on the worker pool and returns at once; nothing waits for it or cancels it.
void start_update_task(fw::App& app);

}  // namespace dravlen::shell
