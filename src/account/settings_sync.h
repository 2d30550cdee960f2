#pragma once
// Settings sync: the account service keeps one copy of the settings per
// account with a version. A change is uploaded 2 s after it (a burst of
// changes gives one upload); a pull uploads local changes that were never
// uploaded, or applies the account's copy when its version is another.

#include "account/account_api.h"
#include "core/app.h"
#include "util/json.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace dz {

// Counts the changes that scheduled an upload since the program started;
// never saved. An upload thread that finds it moved on ends, and an upload
// clears `dirty` only when it did not move while the upload was in flight.
extern std::atomic<uint64_t> SETTINGS_CHANGE_GENERATION;

inline constexpr std::chrono::milliseconds kSettingsPushDelay{2000};

// How a scheduled upload gets its own thread and waits out its delay.
// Registered by tests with a virtual clock; without it, a detached thread
// sleeps on the real clock.
struct SettingsPushRuntime {
    std::function<void(std::function<void()>)> start_thread;
    std::function<void(std::chrono::milliseconds)> sleep;
};

// The version of a settings reply: an integer that fits a signed 64-bit
// value, negative ones included; 0 (the account holds none) for anything
// else, a fraction or exponent included, and when the reply has none.
int64_t settings_version_of(const Json& reply);

// The reply's `updated_at` when it is a text.
std::optional<std::string> settings_updated_at_of(const Json& reply);

// The upload body: {"settings": the record without start_with_windows},
// keys sorted.
Json settings_upload_body(const Json& record_value);

// A setter accepted a change. While signed in with sync on and no choice
// pending, marks the account dirty and schedules an upload. The account
// file is saved in every case. May be called with the settings lock held,
// never with the account lock.
void note_settings_changed(App& app);

// The scheduled upload's thread: waits 2 s, then uploads only when no
// later change was noted meanwhile. Errors are dropped: `dirty` stays set
// and the next pull uploads.
void settings_push_thread(App app, uint64_t generation,
                          const std::function<void(std::chrono::milliseconds)>& sleep);

// Uploads the live record; on success stores the reply's version and date
// and tells every window. Success is JSON null.
ApiResult push_settings(App& app);

// Asks the account for its settings: uploads when it holds none or local
// changes were never uploaded, refreshes the date when the version is the
// one this device has, applies the account's copy otherwise.
ApiResult pull_settings(App& app);

}  // namespace dz
