#include "account/session_resume.h"

#include "account/account_status.h"
#include "account/session_seal.h"
#include "util/private_file.h"

#include <sodium.h>

namespace dz {
namespace {

bool waits(AccountData& d) { return !d.token && d.session_unopened; }

}  // namespace

bool resume_session(AccountState& state) {
    if (!state.with([](AccountData& d) { return waits(d); })) return false;

    // The key stores are asked without the lock: the main thread must not
    // wait on a slow Secret Service to read the account.
    const AccountStorage& storage = state.storage();
    Unprotected opened;
    if (FileBytes sealed = read_whole_file(session_file_path(storage.data_dir)); sealed.ok() && storage.keys)
        opened = unprotect_with_every_key(*storage.keys, sealed.bytes, SESSION_ENTROPY);
    std::optional<std::string> token;
    if (opened.plain) {
        token = usable_token(std::move(*opened.plain));
        // Have the sealing key at hand before the save under the lock.
        if (token) (void)storage.keys->obtain_key();
    }
    if (!token && opened.unanswered) return false;

    const bool changed = state.with([&](AccountData& d) {
        if (!waits(d)) return false;  // signed in or out meanwhile
        d.session_unopened = false;
        if (token) d.token = std::move(token);
        else d.file.user.reset();
        state.save(d);
        return true;
    });
    if (token) sodium_memzero(token->data(), token->size());  // not taken: no copy stays behind
    return changed;
}

void resume_session(App& app) {
    AccountState& state = app.states.get<AccountState>();
    if (resume_session(state)) emit_account_changed(app, account_status(state));
}

void resume_session_later(App& app) {
    AccountState& state = app.states.get<AccountState>();
    if (!state.with([](AccountData& d) { return waits(d); })) return;
    if (!state.begin_resume()) return;
    App copy = app;
    app.shell.run_async([copy]() mutable {
        struct Done {
            AccountState& s;
            ~Done() { s.end_resume(); }
        } done{copy.states.get<AccountState>()};
        resume_session(copy);
    });
}

}  // namespace dz
