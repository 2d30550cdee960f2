#pragma once
// Process-wide Xlib set-up for the watcher threads' own connections.

namespace dz::x11 {

// Before any other Xlib or GTK call, on the main thread.
void init_threads();

// Once, on the main thread, after GTK has opened its own display: errors of
// every other connection are recorded for the thread that made the request
// instead of ending the process, and a lost watcher connection is reopened
// instead of ending it; GTK's display keeps GTK's handlers.
void install_error_handlers();

}  // namespace dz::x11
