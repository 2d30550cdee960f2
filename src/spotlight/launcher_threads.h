#pragma once
// How the launcher starts its short-lived threads and how they wait. The
// program uses detached threads and real sleeps; tests register their own
// in the state registry to run them inline in virtual time.

#include "core/app.h"

#include <chrono>
#include <functional>

namespace dz {

struct LauncherThreads {
    // Starts `body` on a detached thread; a thread the system refuses is
    // reported on stderr and its work is dropped.
    std::function<void(const char* name, std::function<void()> body)> spawn;
    std::function<void(std::chrono::milliseconds)> sleep;
};

// The registered LauncherThreads, or the real ones.
LauncherThreads launcher_threads(App& app);

}  // namespace dz
