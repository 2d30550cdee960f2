#pragma once
// What the pages know of the account: signed in or not, the user's names
// with an initial, and the sync flags. Never the token or the user's id.

#include "account/account_state.h"
#include "core/app.h"
#include "util/json.h"

#include <string>
#include <string_view>

namespace dz {

// The first letter or digit of `first_name` in upper case (possibly more
// than one character, as ß gives SS); "?" when it has none.
std::string account_initial(std::string_view first_name);

// {signed_in, user: {email, first_name, initial, last_name} or null,
//  sync: {enabled, last_sync, pending_choice}}.
Json build_account_status(const AccountData& d);

// The status of the registered account, built under its lock.
Json account_status(AccountState& state);
Json account_status(App& app);

// Sends `account_changed` with the status to every window. Call it with the
// account's lock released.
void emit_account_changed(App& app, const Json& status);

// signed_in false, user null, sync {}: the answer of a command whose body
// did not finish.
Json empty_account_status();

}  // namespace dz
