#pragma once
// Ending the session on this machine alone, without asking the server.

#include "core/app.h"

#include <string_view>

namespace dz {

// Clears the token and the user and puts every sync member back to its
// default (the device id stays), saves (so session.bin goes), then sends
// `account_changed` with the new status.
void sign_out_locally(App& app);

// The same, but only while `token` is still the session's token: a reply
// to a call made with an older token leaves a newer session alone. True
// when it signed out.
bool sign_out_session(App& app, std::string_view token);

}  // namespace dz
