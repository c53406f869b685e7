#include "framework/backends/win32/single_instance.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/backends/win32/pipe_handoff.hpp"
#include "framework/core/base/app_id.hpp"
#include "framework/core/base/handoff_rules.hpp"
#include "framework/os/win32/system_text.hpp"
#include "tests/win32/handle_list.hpp"

namespace dravlen::fw::win32 {
namespace {

using os::win32::Handle;

std::string be32(uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>((v >> 16) & 0xff), static_cast<char>((v >> 8) & 0xff),
            static_cast<char>(v & 0xff)};
}

// Both ends of a fresh named pipe, opened for overlapped I/O as the guard opens them.
struct PipePair {
    Handle server;
    Handle client;
    PipePair() {
        static int serial = 0;
        std::wstring name =
            L"\\\\.\\pipe\\dravlen-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(++serial);
        server.reset(::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                        PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr));
        client.reset(::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_OVERLAPPED, nullptr));
    }
    // Plain blocking write from the client side (in a thread of the test).
    void client_write(const std::string& bytes) {
        OVERLAPPED ov{};
        ov.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        DWORD n = 0;
        if (!::WriteFile(client.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &n, &ov)) {
            ::GetOverlappedResult(client.get(), &ov, &n, TRUE);
        }
        ::CloseHandle(ov.hEvent);
    }
};

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

TEST(PipeHandoff, WellFormedFrameArrivesWholeAndIsAcknowledged) {
    PipePair pipe;
    ASSERT_TRUE(pipe.server.valid() && pipe.client.valid());
    const Handoff sent{{"C:\\p\\dravlen.exe", "dravlen://chat/42", "caf\xc3\xa9 \xe4\xb8\xad"}, "C:\\Users\\u", ""};
    Result<void> answer = Error{"not sent"};
    std::thread client([&] { answer = send_handoff(pipe.client.get(), sent, 10'000); });
    auto got = receive_handoff(pipe.server.get(), 10'000);
    client.join();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, sent);
    EXPECT_TRUE(answer) << answer.error();
}

TEST(PipeHandoff, BadPeersAreDroppedWithinTheDeadline) {
    struct Case {
        const char* what;
        std::string bytes;
        bool close_after;
    };
    const Case cases[] = {
        {"silent", "", false},
        {"oversize announcement", be32(kMaxHandoffPayload + 1), false},
        {"half a header, then gone", std::string("\0\0", 2), true},
        {"frame cut short", be32(100) + std::string(10, 'x'), true},
        {"payload with bytes left over", be32(13) + be32(0) + be32(0) + be32(0) + "z", false},
    };
    for (const auto& c : cases) {
        PipePair pipe;
        ASSERT_TRUE(pipe.server.valid() && pipe.client.valid());
        std::thread client([&] {
            if (!c.bytes.empty()) pipe.client_write(c.bytes);
            if (c.close_after) pipe.client.reset();
        });
        auto start = std::chrono::steady_clock::now();
        auto got = receive_handoff(pipe.server.get(), 1'500);
        client.join();
        EXPECT_FALSE(got) << c.what;
        EXPECT_LT(seconds_since(start), 20.0) << c.what;
    }
}

TEST(PipeHandoff, SenderGivesUpOnARunningCopyThatNeverAnswers) {
    PipePair pipe;
    ASSERT_TRUE(pipe.server.valid() && pipe.client.valid());
    // The server reads nothing: the frame fits the pipe's buffer, the acknowledgement never comes.
    auto result = send_handoff(pipe.client.get(), Handoff{{"a"}, "b", ""}, 300);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find("in time"), std::string::npos) << result.error();
}

// What the primary's guard hands over, kept for the test's own thread.
class HandoffInbox {
public:
    std::function<void(Handoff)> receiver() {
        return [this](Handoff h) {
            std::lock_guard guard(lock_);
            received_ = std::move(h);
            arrived_.notify_all();
        };
    }
    std::optional<Handoff> wait(std::chrono::seconds bound) {
        std::unique_lock guard(lock_);
        arrived_.wait_for(guard, bound, [&] { return received_.has_value(); });
        return received_;
    }

private:
    std::mutex lock_;
    std::condition_variable arrived_;
    std::optional<Handoff> received_;
};

TEST(SingleInstance, LaterCopyHandsOverItsCommandLineAndTheClaimCanBeReleasedAndTakenBack) {
    const std::string app_id = "com.dravlen.test." + std::to_string(::GetCurrentProcessId());
    HandoffInbox inbox;
    auto primary = SingleInstance::acquire(app_id, inbox.receiver());
    ASSERT_TRUE(primary) << primary.error();
    ASSERT_NE(*primary, nullptr);

    // A second claim in this process plays the later copy: it sends this process's command line.
    auto later = SingleInstance::acquire(app_id, [](Handoff) {});
    ASSERT_TRUE(later) << later.error();
    EXPECT_EQ(*later, nullptr);
    const std::optional<Handoff> received = inbox.wait(std::chrono::seconds(30));
    ASSERT_TRUE(received.has_value());
    ASSERT_FALSE(received->args.empty());
    EXPECT_NE(received->args.front().find("win32_backend_test"), std::string::npos) << received->args.front();
    EXPECT_FALSE(received->cwd.empty());

    (*primary)->release();
    auto next = SingleInstance::acquire(app_id, [](Handoff) {});
    ASSERT_TRUE(next) << next.error();
    ASSERT_NE(*next, nullptr) << "a released claim lets the next copy be primary";
    EXPECT_FALSE((*primary)->reclaim());
    next->reset();
    EXPECT_TRUE((*primary)->reclaim());
}

// A client of the primary's pipe that connects and then says nothing, as a stopped or hostile
// process would.
Handle connect_silently(const std::wstring& pipe_name) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < give_up) {
        Handle client(
            ::CreateFileW(pipe_name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        if (client.valid()) return client;
        ::WaitNamedPipeW(pipe_name.c_str(), 100);  // the primary is making the next instance
    }
    return Handle();
}

bool served_no_more(HANDLE client) {
    DWORD available = 0;
    return !::PeekNamedPipe(client, nullptr, 0, nullptr, &available, nullptr);
}

TEST(SingleInstance, SilentClientsNeitherHoldUpNorLockOutARealLaunch) {
    const std::string app_id = "com.dravlen.test.crowd." + std::to_string(::GetCurrentProcessId());
    HandoffInbox inbox;
    auto primary = SingleInstance::acquire(app_id, inbox.receiver());
    ASSERT_TRUE(primary) << primary.error();
    ASSERT_NE(*primary, nullptr);
    const std::wstring pipe_name = instance_pipe_name(app_id, current_user_sid(), current_session_id());

    // More silent clients than are served at once: the first ones make room for the later ones.
    std::vector<Handle> silent;
    for (size_t i = 0; i < kMaxHandoffsAtOnce + 2; ++i) {
        silent.push_back(connect_silently(pipe_name));
        ASSERT_TRUE(silent.back().valid()) << "silent client " << i;
    }
    const auto crowded = std::chrono::steady_clock::now();
    auto later = SingleInstance::acquire(app_id, [](Handoff) {});
    ASSERT_TRUE(later) << later.error();
    EXPECT_EQ(*later, nullptr);
    const std::optional<Handoff> received = inbox.wait(std::chrono::seconds(30));
    ASSERT_TRUE(received.has_value());
    // Well inside the deadline a silent client gets: served beside them, not after them.
    EXPECT_LT(seconds_since(crowded), 4.0);
    EXPECT_NE(received->args.front().find("win32_backend_test"), std::string::npos) << received->args.front();

    // The three oldest were displaced (two by silent newcomers, one by the real launch), at once
    // rather than at their deadline; the newest are still being served.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!(served_no_more(silent[0].get()) && served_no_more(silent[2].get())) &&
           std::chrono::steady_clock::now() < deadline) {
        ::Sleep(20);
    }
    EXPECT_TRUE(served_no_more(silent[0].get()) && served_no_more(silent[2].get()));
    EXPECT_LT(seconds_since(crowded), 4.0);
    EXPECT_FALSE(served_no_more(silent.back().get()));
}

TEST(SingleInstance, NamesCarryTheUserAndFitWindowsLimitsForTheLongestId) {
    const std::wstring sid = current_user_sid();
    ASSERT_FALSE(sid.empty());
    EXPECT_EQ(instance_pipe_name("com.dravlen.desktop", sid, 3),
              L"\\\\.\\pipe\\com.dravlen.desktop." + sid + L".3.instance");
    EXPECT_EQ(instance_mutex_name("com.dravlen.desktop", sid), L"Local\\com.dravlen.desktop." + sid + L".instance");
    // Ids are checked when the application is built; the longest one that passes must still name
    // a pipe (256 characters at most) and a mutex (MAX_PATH) with an account's user id at its
    // longest (S-1-5-21, three domain parts and the account's own, each a 32-bit number).
    const std::string longest(kMaxAppIdBytes, 'a');
    ASSERT_TRUE(check_app_id(longest));
    const std::wstring long_sid = L"S-1-5-21-4294967295-4294967295-4294967295-4294967295";
    EXPECT_LE(instance_pipe_name(longest, long_sid, 4294967295u).size(), 256u);
    EXPECT_LE(instance_mutex_name(longest, long_sid).size(), static_cast<size_t>(MAX_PATH));
}

// The pipe a squatter makes: another process that knows the name and waits for command lines.
Handle squat(const std::wstring& pipe_name) {
    return Handle(::CreateNamedPipeW(pipe_name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT,
                                     PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr));
}

TEST(SingleInstance, ACopyWhosePipeNameWasTakenIsNotTheRunningCopy) {
    const std::string app_id = "com.dravlen.test.squat." + std::to_string(::GetCurrentProcessId());
    const std::wstring pipe_name = instance_pipe_name(app_id, current_user_sid(), current_session_id());
    Handle squatter = squat(pipe_name);
    ASSERT_TRUE(squatter.valid());

    auto taken = SingleInstance::acquire(app_id, [](Handoff) {});
    EXPECT_FALSE(taken) << "a guard whose later launches would reach the squatter";
    // The claim went with the failure: once the name is free, the next copy is the running one.
    squatter.reset();
    auto next = SingleInstance::acquire(app_id, [](Handoff) {});
    ASSERT_TRUE(next) << next.error();
    EXPECT_NE(*next, nullptr);
}

// Windows refuses a squatter's FILE_FLAG_FIRST_PIPE_INSTANCE while one of ours exists (Wine 8 does
// not), so what keeps the name ours is that it never has no instance at all.
TEST(SingleInstance, ThePipeNameNeverLapsesBetweenHandOvers) {
    const std::string app_id = "com.dravlen.test.lapse." + std::to_string(::GetCurrentProcessId());
    HandoffInbox inbox;
    auto primary = SingleInstance::acquire(app_id, inbox.receiver());
    ASSERT_TRUE(primary) << primary.error();
    ASSERT_NE(*primary, nullptr);
    const std::wstring pipe_name = instance_pipe_name(app_id, current_user_sid(), current_session_id());

    std::atomic<bool> handing_over{true};
    std::atomic<int> lapses{0}, looks{0};
    std::thread watcher([&] {
        while (handing_over) {
            ++looks;
            if (!::WaitNamedPipeW(pipe_name.c_str(), 1) && ::GetLastError() == ERROR_FILE_NOT_FOUND) ++lapses;
        }
    });
    for (int i = 0; i < 20; ++i) {
        auto later = SingleInstance::acquire(app_id, [](Handoff) {});
        ASSERT_TRUE(later) << later.error();
        EXPECT_EQ(*later, nullptr);
    }
    handing_over = false;
    watcher.join();
    EXPECT_GT(looks, 20);
    EXPECT_EQ(lapses, 0) << "the name was free for another process to make";
    EXPECT_TRUE(inbox.wait(std::chrono::seconds(30)).has_value());
}

// Every visit to the running copy's pipe, whatever the visitor does, is served by a thread with
// its own pipe instance and events; all of them go once the visit is over, without waiting for
// the next visitor (links may be hours apart), so after any number of visits the same handles are
// open. Quick visits overlap on the running copy's side, which is where handles were left over.
// Disabled in the suite: it reads the system's handle list, and in two runs of the whole suite
// from a fresh prefix the prefix's Wine 8 server ended while it did so beside other tests' pipe
// tests, leaving every program of the prefix waiting on it. Run it by itself:
//   win32_backend_test.exe --gtest_also_run_disabled_tests --gtest_filter=*VisitsToTheRunningCopy*
TEST(SingleInstance, DISABLED_VisitsToTheRunningCopyLeaveNoHandleBehind) {
    struct Case {
        const char* what;
        std::function<void(const std::string& app_id, const std::wstring& pipe)> visit;
    };
    const Case cases[] = {
        {"a later copy hands over its command line",
         [](const std::string& app_id, const std::wstring&) {
             auto later = SingleInstance::acquire(app_id, [](Handoff) {});
             ASSERT_TRUE(later) << later.error();
             EXPECT_EQ(*later, nullptr);
         }},
        {"a client connects and hangs up without a word",
         [](const std::string&, const std::wstring& pipe) { EXPECT_TRUE(connect_silently(pipe).valid()); }},
        {"a client sends half a frame and hangs up",
         [](const std::string&, const std::wstring& pipe) {
             Handle client = connect_silently(pipe);
             ASSERT_TRUE(client.valid());
             DWORD n = 0;
             EXPECT_TRUE(::WriteFile(client.get(), "\0\0", 2, &n, nullptr));
         }},
    };
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string app_id =
            "com.dravlen.test.visits." + std::to_string(::GetCurrentProcessId()) + "." + std::to_string(++serial);
        std::atomic<int> delivered{0};
        auto primary = SingleInstance::acquire(app_id, [&](Handoff) { ++delivered; });
        ASSERT_TRUE(primary) << primary.error();
        ASSERT_NE(*primary, nullptr);
        const std::wstring pipe = instance_pipe_name(app_id, current_user_sid(), current_session_id());
        // Served one after the other, as a day's links arrive: each visit ends before the next.
        auto visits = [&](int n) {
            for (int i = 0; i < n; ++i) c.visit(app_id, pipe);
        };
        // The last visit's server thread finishes on its own time: its handles are read once
        // they stop moving.
        auto settled = [] {
            auto last = test::win32::own_handles_by_kind();
            for (int i = 0; i < 300; ++i) {
                ::Sleep(100);
                auto now = test::win32::own_handles_by_kind();
                if (now == last) return now;
                last = std::move(now);
            }
            return last;
        };
        // A mutex's wait event is made the first time two threads meet on it and kept with the
        // mutex (EventLoopHandles in tests/win32/desktop): on a busy machine the threads runtime's
        // own long-lived locks may first meet during the counted visits. That is a few events
        // once; a visit that leaves its own behind costs one or more each time.
        constexpr int kVisits = 20;
        constexpr long kOnceOnlyEvents = 2;
        auto without_events = [](std::map<std::string, long> kinds) {
            kinds.erase("Event");
            return kinds;
        };
        auto events = [](const std::map<std::string, long>& kinds) {
            return kinds.count("Event") ? kinds.at("Event") : 0L;
        };
        visits(3);
        const auto before = settled();
        ASSERT_FALSE(before.empty()) << "the system's handle list is not available";
        visits(kVisits);
        auto after = settled();
        for (int i = 0; i < 300 && without_events(after) != without_events(before); ++i) {
            ::Sleep(100);
            after = test::win32::own_handles_by_kind();
        }
        EXPECT_EQ(without_events(after), without_events(before));
        EXPECT_GE(events(after), events(before));
        EXPECT_LE(events(after), events(before) + kOnceOnlyEvents)
            << events(before) << " events before " << kVisits << " visits, " << events(after) << " after";
        primary->reset();
    }
}

// A later copy that reads the acknowledgement only after the running copy has acted on the
// hand-over, as on a busy machine: the running copy must not disconnect before it was read.
TEST(SingleInstance, TheAcknowledgementOutlivesTheRunningCopysDisconnect) {
    const std::string app_id = "com.dravlen.test.ack." + std::to_string(::GetCurrentProcessId());
    HandoffInbox inbox;
    auto primary = SingleInstance::acquire(app_id, inbox.receiver());
    ASSERT_TRUE(primary) << primary.error();
    ASSERT_NE(*primary, nullptr);
    Handle client = connect_silently(instance_pipe_name(app_id, current_user_sid(), current_session_id()));
    ASSERT_TRUE(client.valid());
    auto frame = encode_handoff(Handoff{{"dravlen.exe", "dravlen://chat/7"}, "C:\\", ""});
    ASSERT_TRUE(frame);
    DWORD n = 0;
    ASSERT_TRUE(::WriteFile(client.get(), frame->data(), static_cast<DWORD>(frame->size()), &n, nullptr));
    // Delivered: the running copy is done with this hand-over before the ack is read.
    ASSERT_TRUE(inbox.wait(std::chrono::seconds(30)).has_value());
    char ack = 0;
    EXPECT_TRUE(::ReadFile(client.get(), &ack, 1, &n, nullptr) && n == 1) << ::GetLastError();
    EXPECT_EQ(ack, kHandoffAck);
}

TEST(SingleInstance, LaterCopyTrustsOnlyThisUsersServerInThisSession) {
    PipePair pipe;
    ASSERT_TRUE(pipe.server.valid() && pipe.client.valid());
    const std::wstring sid = current_user_sid();
    const DWORD session = current_session_id();
    EXPECT_EQ(trusted_server(pipe.client.get(), sid, session), ::GetCurrentProcessId());
    EXPECT_FALSE(trusted_server(pipe.client.get(), sid, session + 1)) << "a server in another session";
    EXPECT_FALSE(trusted_server(pipe.client.get(), L"S-1-5-21-1-2-3-1001", session)) << "another user's server";
}

}  // namespace
}  // namespace dravlen::fw::win32
