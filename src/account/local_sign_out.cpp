/*
 * Ends the session on this machine only: clear_session wipes and drops the token, clears the user
 * and the sync fields (the device id stays), then saves, all inside the account lock;
 * account_changed is sent after the lock is released.
 */
#include "account/local_sign_out.h"

#include "account/account_state.h"
#include "account/account_status.h"

#include <sodium.h>

#include <optional>

namespace dz {
namespace {

void clear_session(AccountState& state, AccountData& d) {
    // The token's bytes are overwritten before the string is destroyed, so they do not stay behind
    // in freed memory.
    if (d.token) sodium_memzero(d.token->data(), d.token->size());
    d.token.reset();
    // A session.bin still waiting to be opened goes with the rest.
    d.session_unopened = false;
    AccountFile& f = d.file;
    f.user.reset();
    f.sync_enabled = false;
    f.pending_choice = false;
    f.synced_version = 0;
    f.last_sync.reset();
    f.dirty = false;
    state.save(d);
}

}  // namespace

void sign_out_locally(App& app) {
    AccountState& state = app.states.get<AccountState>();
    Json status = state.with([&](AccountData& d) {
        clear_session(state, d);
        return build_account_status(d);
    });
    emit_account_changed(app, status);
}

bool sign_out_session(App& app, std::string_view token) {
    AccountState& state = app.states.get<AccountState>();
    std::optional<Json> status = state.with([&](AccountData& d) -> std::optional<Json> {
        // Nothing is cleared and no event is sent when there is no session, or when the session
        // has moved on to another token.
        if (!d.token || *d.token != token) return std::nullopt;
        clear_session(state, d);
        return build_account_status(d);
    });
    if (status) emit_account_changed(app, *status);
    return status.has_value();
}

}  // namespace dz
