/*
 * Returns a copy of the LauncherThreads registered in the app's state, or builds real ones. Their
 * spawn detaches a std::thread and logs to stderr when creating it throws, and their sleep blocks
 * the calling thread.
 */
#include "spotlight/launcher_threads.h"

#include <cstdio>
#include <system_error>
#include <thread>

namespace dz {

LauncherThreads launcher_threads(App& app) {
    if (auto* own = app.states.try_get<LauncherThreads>()) return *own;
    LauncherThreads real;
    real.spawn = [](const char* name, std::function<void()> body) {
        try {
            std::thread(std::move(body)).detach();
        } catch (const std::system_error& e) {
            std::fprintf(stderr, "launcher: cannot start thread %s: %s\n", name, e.what());
        }
    };
    real.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
    return real;
}

}  // namespace dz
