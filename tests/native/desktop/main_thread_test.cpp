// Work carried to the main loop runs there, on the loop's thread, and never
// on the thread that posted it.

#include "shell/main_thread.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace dz {
namespace {

TEST(MainThreadTest, WorkPostedFromAnotherThreadWaitsForTheLoop) {
    const std::thread::id main_id = std::this_thread::get_id();
    // The loop is between iterations: nobody owns its context, so the
    // posting thread could take it and run the work itself.
    for (bool through_run : {false, true}) {
        std::atomic<bool> ran{false};
        std::thread::id ran_on;
        std::thread poster([&] {
            auto work = [&] {
                ran_on = std::this_thread::get_id();
                ran = true;
            };
            if (through_run)
                run_on_main_loop(work);
            else
                post_to_main_loop(work);
        });
        poster.join();
        EXPECT_FALSE(ran.load()) << "ran on the posting thread";
        while (!ran.load()) g_main_context_iteration(nullptr, TRUE);
        EXPECT_EQ(ran_on, main_id);
    }
}

TEST(MainThreadTest, RunOnMainLoopRunsAtOnceInsideTheLoop) {
    bool inner = false, outer_done = false;
    post_to_main_loop([&] {
        run_on_main_loop([&] { inner = true; });
        EXPECT_TRUE(inner);  // the loop's own thread: no queueing
        outer_done = true;
    });
    while (!outer_done) g_main_context_iteration(nullptr, TRUE);
}

}  // namespace
}  // namespace dz
