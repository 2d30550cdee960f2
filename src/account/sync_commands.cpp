/*
 * Implements the settings page's three sync commands on top of the account state and the remote
 * settings API. Any change to the sync_enabled and pending_choice flags is made inside state.with,
 * saved there, and sent to every window before the command answers with a fresh account_status.
 * Turning sync on first fetches /v1/settings. A nonzero version means the account already holds
 * settings, so sync stays off and a choice is raised instead. account_sync_choice later settles
 * that choice by downloading, uploading or skipping.
 */
#include "account/sync_commands.h"

#include "account/account_frame.h"
#include "account/account_state.h"
#include "account/account_status.h"
#include "account/apply_remote_settings.h"
#include "account/settings_sync.h"
#include "core/dispatcher.h"

namespace dz {
namespace {

// Sets the two flags, saves and tells every window.
void set_sync_flags(App& app, bool enabled, bool pending) {
    AccountState& state = app.states.get<AccountState>();
    // The status is built from the same data that was just saved, so what the windows receive
    // matches what is stored.
    Json status = state.with([&](AccountData& d) {
        d.file.sync_enabled = enabled;
        d.file.pending_choice = pending;
        state.save(d);
        return build_account_status(d);
    });
    emit_account_changed(app, status);
}

// A failed step is answered as it is, with no status. On success, the step's own value is dropped
// and the current status is returned instead.
ApiResult then_status(App& app, const ApiResult& step) {
    if (!step.ok()) return step;
    return account_status(app);
}

}  // namespace

ApiResult account_set_sync(App& app, bool enabled) {
    // Turning sync off touches only sync_enabled and makes no request, so a pending choice stays
    // pending.
    if (!enabled) {
        AccountState& state = app.states.get<AccountState>();
        Json status = state.with([&](AccountData& d) {
            d.file.sync_enabled = false;
            state.save(d);
            return build_account_status(d);
        });
        emit_account_changed(app, status);
        return account_status(app);
    }
    // A failed request returns here, before any flag has changed.
    ApiResult r = api_request(app, "GET", "/v1/settings", std::nullopt, true);
    if (!r.ok()) return r;
    if (settings_version_of(r.value()) != 0) {
        // The account holds settings: the user chooses which copy wins.
        set_sync_flags(app, false, true);
        return account_status(app);
    }
    // The flags are set before the push. If the push fails, sync is left on with no pending
    // choice, and the push's error is what comes back.
    set_sync_flags(app, true, false);
    return then_status(app, push_settings(app));
}

ApiResult account_sync_choice(App& app, const std::string& choice) {
    // The comparison is byte for byte, so "Download" falls through to the invalid-choice error.
    if (choice == "download") {
        ApiResult r = api_request(app, "GET", "/v1/settings", std::nullopt, true);
        if (!r.ok()) return r;
        const int64_t version = settings_version_of(r.value());
        ApiResult step = Json(nullptr);
        // A zero version means the account holds nothing to download, so the local record is
        // pushed instead. A response without a "settings" member hands null on.
        if (version != 0) {
            auto it = r.value().find("settings");
            step = apply_remote_settings(app, it == r.value().end() ? Json(nullptr) : *it, version,
                                         settings_updated_at_of(r.value()));
        } else {
            step = push_settings(app);
        }
        // The flags change only after the step succeeds, so a failed download or push leaves the
        // choice pending.
        if (!step.ok()) return step;
        set_sync_flags(app, true, false);
        return account_status(app);
    }
    if (choice == "upload") {
        ApiResult step = push_settings(app);
        if (!step.ok()) return step;
        set_sync_flags(app, true, false);
        return account_status(app);
    }
    if (choice == "skip") {
        set_sync_flags(app, false, false);
        return account_status(app);
    }
    return local_error(kInvalidChoice);
}

// The pull runs whether or not sync is on, and its failure is answered without a status.
ApiResult account_sync_now(App& app) { return then_status(app, pull_settings(app)); }

void register_sync_commands(CommandTable& t) {
    // Each command reads its argument from the call and then runs the body through
    // run_account_body as a Network-mode command.
    t.add("account_set_sync", Mode::Network, [](Call& c) {
        bool enabled = c.boolean("enabled");
        return run_account_body(c.app(), [&] { return account_set_sync(c.app(), enabled); });
    });
    t.add("account_sync_choice", Mode::Network, [](Call& c) {
        std::string choice = c.text("choice");
        return run_account_body(c.app(), [&] { return account_sync_choice(c.app(), choice); });
    });
    t.add("account_sync_now", Mode::Network,
          [](Call& c) { return run_account_body(c.app(), [&] { return account_sync_now(c.app()); }); });
}

}  // namespace dz
