#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/backends/win32/win32_platform.hpp"
#include "tests/win32/handle_list.hpp"

namespace dravlen::fw::win32 {
namespace {

using test::win32::own_handles_by_kind;

long own_events() { return own_handles_by_kind()["Event"]; }

// Holds `m` until another thread is blocked on it, then lets that thread through.
void contend_once(std::mutex& m) {
    m.lock();
    std::atomic<bool> trying{false};
    std::thread other([&] {
        trying = true;
        m.lock();
        m.unlock();
    });
    while (!trying) std::this_thread::yield();
    // The other thread is about to block or already blocked; either way it waits on `m`.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    m.unlock();
    other.join();
}

// What a long run shows as one more Event handle, some minutes in, and no more after: the
// threads runtime behind std::mutex (MinGW-w64's winpthreads, the toolchain's POSIX thread model)
// gives a mutex its wait event the first time two threads meet on it, and closes it only with
// the mutex. A long-lived mutex therefore costs one Event for the rest of the run, once.
// Disabled in the suite: on a loaded machine the threads runtime's own locks can meet for the
// first time while it counts, one event more that is not the tested mutex's. Run it by itself:
//   win32_desktop_tests.exe --gtest_also_run_disabled_tests --gtest_filter=*AMutexKeeps*
TEST(EventLoopHandles, DISABLED_AMutexKeepsTheEventOfItsFirstContentionUntilItGoes) {
    ASSERT_GT(own_handles_by_kind().size(), 0u) << "the system's handle list is not available";
    const long before = own_events();
    auto lasting = std::make_unique<std::mutex>();
    { std::lock_guard uncontended(*lasting); }
    EXPECT_EQ(own_events(), before) << "a mutex nobody waited on holds no event";
    contend_once(*lasting);
    EXPECT_EQ(own_events(), before + 1);
    for (int i = 0; i < 5; ++i) contend_once(*lasting);
    EXPECT_EQ(own_events(), before + 1) << "later contention reuses the mutex's event";
    lasting.reset();
    EXPECT_EQ(own_events(), before) << "the event goes with the mutex";
    for (int i = 0; i < 5; ++i) {
        std::mutex brief;
        contend_once(brief);
    }
    EXPECT_EQ(own_events(), before) << "short-lived contended mutexes leave nothing behind";
}

// The program's busiest cross-thread path: hand-overs, HTTP answers and engine callbacks post
// work to the main thread while it runs earlier work. Thousands of contended posts cost no handle
// at all: not one per post, and not the one a std::mutex would keep after its first contention
// (above), which a long run showed as a step in its handle count.
TEST(EventLoopHandles, PostsFromOtherThreadsWhileTheLoopRunsLeaveNoHandlePerPost) {
    auto created = Win32Platform::create(DesktopIdentity{"com.dravlen.test.loop", "Loop test"});
    ASSERT_TRUE(created) << created.error();
    Win32Platform& platform = **created;
    constexpr int kThreads = 2, kPostsPerThread = 3000, kRounds = 3;
    const auto before = own_handles_by_kind();

    // The same posting threads serve every round, so that no thread's own handles are counted.
    std::atomic<int> round{0}, ran{0};
    std::atomic<bool> done{false};
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&] {
            for (int r = 1; r <= kRounds; ++r) {
                while (round < r && !done) std::this_thread::yield();
                if (done) return;
                for (int i = 0; i < kPostsPerThread; ++i) {
                    platform.post_to_main([&] {
                        if (++ran == kThreads * kPostsPerThread) platform.quit(0);
                    });
                }
            }
        });
    }
    for (int r = 1; r <= kRounds; ++r) {
        ran = 0;
        EXPECT_EQ(platform.run([&, r] { round = r; }), 0);
        EXPECT_EQ(ran, kThreads * kPostsPerThread) << "round " << r;
    }
    done = true;
    for (auto& p : posters) p.join();

    const auto after = own_handles_by_kind();
    for (const auto& [kind, count] : after) {
        const long was = before.count(kind) ? before.at(kind) : 0;
        EXPECT_LE(count - was, 0)
            << kind << " handles: " << was << " before " << kRounds * kThreads * kPostsPerThread << " posts, " << count
            << " after";
    }
}

}  // namespace
}  // namespace dravlen::fw::win32
