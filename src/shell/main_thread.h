#pragma once
// Carrying work to the GLib main loop's thread, where GTK and WebKit live.

#include <functional>

namespace dz {

// Queues fn to run once on the main loop's thread.
void post_to_main_loop(std::function<void()> fn);

// Runs fn at once when called on the main loop's thread, else queues it.
void run_on_main_loop(std::function<void()> fn);

}  // namespace dz
