/*
 * A detached thread waits 10 s, then loops: it retries a session left unopened, asks /v1/me and
 * stores the user, then sleeps 600 s. refresh_profile makes the network call without the account
 * lock. It checks under the lock that the same token still holds before saving. The event and the
 * settings pull follow outside the lock.
 */
#include "account/profile_refresh.h"

#include "account/account_api.h"
#include "account/account_hooks.h"
#include "account/account_state.h"
#include "account/account_status.h"
#include "account/session_resume.h"

#include <pthread.h>

#include <optional>
#include <thread>

namespace dz {

void refresh_profile(App& app) {
    std::optional<Bearer> bearer = current_bearer(app);
    if (!bearer) return;

    ApiResult r = api_request_as(app, "GET", "/v1/me", std::nullopt, bearer);
    // A failed request leaves the stored user as it is and sends no event.
    if (!r.ok()) return;

    std::optional<UserInfo> user;
    if (r.value().is_object()) {
        auto it = r.value().find("user");
        if (it != r.value().end()) user = user_info_from_value(*it);
    }

    AccountState& state = app.states.get<AccountState>();
    std::optional<Json> status = state.with([&](AccountData& d) -> std::optional<Json> {
        // The profile belongs to the session it was asked with: after a
        // sign-out or another sign-in meanwhile it is someone else's.
        if (!d.token || *d.token != bearer->token) return std::nullopt;
        // A reply without a readable user still saves and announces the current status.
        if (user) d.file.user = std::move(*user);
        state.save(d);
        return build_account_status(d);
    });
    if (!status) return;
    emit_account_changed(app, *status);

    const bool pull = state.with([](AccountData& d) { return d.file.sync_enabled && !d.file.pending_choice; });
    if (pull) run_settings_pull(app);
}

void profile_refresh_loop(App& app, const std::function<bool(std::chrono::seconds)>& sleep) {
    if (!sleep(std::chrono::seconds(10))) return;
    for (;;) {
        // Resuming first lets a token opened this round be used by the refresh right after it.
        resume_session(app);
        refresh_profile(app);
        if (!sleep(std::chrono::seconds(600))) return;
    }
}

void spawn_profile_refresh(App& app) {
    // The detached thread outlives the caller, so it keeps its own copy of App rather than the
    // reference.
    App copy = app;
    std::thread([copy]() mutable {
        pthread_setname_np(pthread_self(), "dz-profile");
        profile_refresh_loop(copy, [](std::chrono::seconds s) {
            std::this_thread::sleep_for(s);
            return true;
        });
    }).detach();
}

}  // namespace dz
