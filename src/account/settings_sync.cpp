#include "account/settings_sync.h"

#include "account/account_state.h"
#include "account/account_status.h"
#include "account/apply_remote_settings.h"
#include "core/state_registry.h"
#include "settings/settings_state.h"

#include <pthread.h>

#include <limits>
#include <thread>

namespace dz {

std::atomic<uint64_t> SETTINGS_CHANGE_GENERATION{0};

namespace {

const Json* member(const Json& reply, const char* key) {
    if (!reply.is_object()) return nullptr;
    auto it = reply.find(key);
    return it == reply.end() ? nullptr : &*it;
}

void start_push_thread(App& app, uint64_t generation) {
    App copy = app;
    if (auto* rt = app.states.try_get<SettingsPushRuntime>(); rt && rt->start_thread && rt->sleep) {
        auto sleep = rt->sleep;
        rt->start_thread([copy, generation, sleep] { settings_push_thread(copy, generation, sleep); });
        return;
    }
    std::thread([copy, generation] {
        pthread_setname_np(pthread_self(), "dz-settings-up");
        settings_push_thread(copy, generation, [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); });
    }).detach();
}

// Stores what a successful upload or a same-version pull learnt and tells
// every window.
void store_synced(App& app, std::optional<int64_t> version, const std::optional<std::string>& updated_at,
                  std::optional<uint64_t> clear_dirty_at) {
    AccountState& state = app.states.get<AccountState>();
    Json status = state.with([&](AccountData& d) {
        if (version) d.file.synced_version = *version;
        d.file.last_sync = updated_at;
        // A change noted while the upload was on its way is not in what
        // was uploaded: it stays dirty for its own upload or the next pull.
        if (clear_dirty_at && SETTINGS_CHANGE_GENERATION.load() == *clear_dirty_at) d.file.dirty = false;
        state.save(d);
        return build_account_status(d);
    });
    emit_account_changed(app, status);
}

}  // namespace

int64_t settings_version_of(const Json& reply) {
    const Json* v = member(reply, "version");
    if (!v || !v->is_number_integer()) return 0;
    if (v->is_number_unsigned()) {
        const uint64_t u = v->get<uint64_t>();
        return u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? 0 : static_cast<int64_t>(u);
    }
    return v->get<int64_t>();
}

std::optional<std::string> settings_updated_at_of(const Json& reply) {
    const Json* v = member(reply, "updated_at");
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

Json settings_upload_body(const Json& record_value) {
    Json settings = record_value;
    settings.erase("start_with_windows");
    Json body = Json::object();
    body["settings"] = std::move(settings);
    return body;
}

void note_settings_changed(App& app) {
    AccountState& state = app.states.get<AccountState>();
    std::optional<uint64_t> generation = state.with([&](AccountData& d) -> std::optional<uint64_t> {
        std::optional<uint64_t> g;
        if (d.file.sync_enabled && !d.file.pending_choice && d.token) {
            d.file.dirty = true;
            // Counted under the account lock, together with `dirty`: an
            // upload storing its reply sees either neither or both.
            g = SETTINGS_CHANGE_GENERATION.fetch_add(1) + 1;
        }
        state.save(d);
        return g;
    });
    if (generation) start_push_thread(app, *generation);
}

void settings_push_thread(App app, uint64_t generation, const std::function<void(std::chrono::milliseconds)>& sleep) {
    sleep(kSettingsPushDelay);
    if (SETTINGS_CHANGE_GENERATION.load() != generation) return;  // a later change uploads
    (void)push_settings(app);
}

ApiResult push_settings(App& app) {
    auto& settings = app.states.get<SettingsState>();
    uint64_t generation = 0;
    Json record;
    try {
        record = settings.live.with([&](Settings& s) {
            // Read before the copy: a change counted after this is not
            // known to be in the copy.
            generation = SETTINGS_CHANGE_GENERATION.load();
            return settings_to_json_value(s);
        });
    } catch (const PoisonedLock& e) {
        return local_error(e.what());
    }

    ApiResult r = api_request(app, "PUT", "/v1/settings", settings_upload_body(record), true);
    if (!r.ok()) return r;
    store_synced(app, settings_version_of(r.value()), settings_updated_at_of(r.value()), generation);
    return Json(nullptr);
}

ApiResult pull_settings(App& app) {
    struct Before {
        int64_t synced_version;
        bool dirty;
        uint64_t generation;
    };
    // The counter moves together with `dirty`, under this lock.
    const auto [synced_version, dirty, generation] = app.states.get<AccountState>().with(
        [](AccountData& d) { return Before{d.file.synced_version, d.file.dirty, SETTINGS_CHANGE_GENERATION.load()}; });

    ApiResult r = api_request(app, "GET", "/v1/settings", std::nullopt, true);
    if (!r.ok()) return r;
    const int64_t version = settings_version_of(r.value());
    // Local changes that were never uploaded win over the account's copy.
    if (version == 0 || dirty) return push_settings(app);
    const std::optional<std::string> updated_at = settings_updated_at_of(r.value());
    if (version == synced_version) {
        store_synced(app, std::nullopt, updated_at, std::nullopt);
        return Json(nullptr);
    }
    const Json* remote = member(r.value(), "settings");
    // A change made while the reading was on its way is as unsent as one
    // that was dirty before: the apply gives way to an upload then.
    return apply_remote_settings(app, remote ? *remote : Json(nullptr), version, updated_at, generation);
}

}  // namespace dz
