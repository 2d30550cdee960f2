#include "account/local_sign_out.h"

#include "account/account_state.h"
#include "account/account_status.h"

#include <sodium.h>

namespace dz {

void sign_out_locally(App& app) {
    AccountState& state = app.states.get<AccountState>();
    Json status = state.with([&](AccountData& d) {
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
        return build_account_status(d);
    });
    emit_account_changed(app, status);
}

}  // namespace dz
