#pragma once
// Ending the session on this machine alone, without asking the server.

#include "core/app.h"

namespace dz {

// Clears the token and the user and puts every sync member back to its
// default (the device id stays), saves (so session.bin goes), then sends
// `account_changed` with the new status.
void sign_out_locally(App& app);

}  // namespace dz
