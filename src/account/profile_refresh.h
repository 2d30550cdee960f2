#pragma once
// Keeping the signed-in user's profile fresh: asked of the service 10 s
// after start and then every 600 s, and whenever a page asks.

#include "core/app.h"

#include <chrono>
#include <functional>

namespace dz {

// Asks for /v1/me with the session's token and stores the user it answers,
// then tells every window. A reply that arrives after that session ended
// or was replaced changes nothing. With sync on and no choice pending, the
// settings pull follows. Blocks on the network.
void refresh_profile(App& app);

// The thread's loop; `sleep` stands in for the waits in tests and returns
// false to end the loop (the real one never does).
void profile_refresh_loop(App& app, const std::function<bool(std::chrono::seconds)>& sleep);

// Starts the refresh thread, never joined.
void spawn_profile_refresh(App& app);

}  // namespace dz
