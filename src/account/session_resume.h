#pragma once
// A second attempt at a session.bin that start-up left unopened because a
// key store did not answer: made when the account is next needed.

#include "account/account_state.h"
#include "core/app.h"

namespace dz {

// Tries every key again. When one opens the token, it becomes the session
// (and session.bin is sealed afresh); when every store answered and none
// opens it, the session is lost: the user is cleared and session.bin
// deleted; otherwise everything stays as it is. True when the account
// changed. Waits on the key stores: never call it on the main thread.
bool resume_session(AccountState& state);

// The same, then `account_changed` when the account changed.
void resume_session(App& app);

// For the main thread: when a session waits unopened, resumes it on a
// worker, one attempt at a time.
void resume_session_later(App& app);

}  // namespace dz
