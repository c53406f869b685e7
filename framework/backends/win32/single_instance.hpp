#pragma once
// One copy per user and application id. A named mutex decides who is primary (Windows releases it
// when a process dies, so a crash leaves no stale claim); a named pipe that only the current user
// may open carries later launches' command lines to the primary, several at once
// (framework/core/base/handoff_rules.hpp).

#include <windows.h>
#include <functional>

#include <memory>
#include <optional>
#include <string>

#include "framework/core/base/handoff_message.hpp"
#include "framework/core/base/result.hpp"

namespace dravlen::fw::win32 {

class SingleInstance {
public:
    // Called for each well-formed hand-over after it was acknowledged, on the thread that served
    // it: hand-overs are served side by side, so calls may overlap.
    using Deliver = std::function<void(Handoff)>;

    // Primary: a guard that serves later launches until it is destroyed or released. Later copy:
    // nullptr, after this process's own command line was handed over (or the primary could not be
    // found or did not answer in time: the later copy ends either way).
    static Result<std::unique_ptr<SingleInstance>> acquire(const std::string& app_id, Deliver deliver);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Gives up the claim (the next launch becomes primary) / takes it back; false when another copy
    // became primary meanwhile. Thread-safe.
    void release();
    bool reclaim();

    struct Impl;

private:
    explicit SingleInstance(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The names both copies derive from the application id, the user's SID and (the pipe) the session.
std::wstring instance_mutex_name(const std::string& app_id, const std::wstring& user_sid);
std::wstring instance_pipe_name(const std::string& app_id, const std::wstring& user_sid, DWORD session);
// The current process's user SID in string form; empty when the token cannot be read.
std::wstring current_user_sid();
DWORD current_session_id();

// The later copy's check of a connected pipe's server: the process id of a server that runs as
// `user_sid` in `session` at an integrity level no lower than this process's; none otherwise.
std::optional<DWORD> trusted_server(HANDLE pipe, const std::wstring& user_sid, DWORD session);

}  // namespace dravlen::fw::win32
