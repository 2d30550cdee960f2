#pragma once
// The frame of the asynchronous account commands: the command's arguments
// are read before anything else (a bad one fails with the shell's plain
// argument text), then its body runs on a worker and its ApiError, if any,
// rejects the page's promise as an error object.

#include "account/account_api.h"
#include "core/command.h"

#include <functional>

namespace dz {

// Opens a session that start-up left waiting, then runs the body. A body
// that throws fails with local_error of what it threw.
Outcome run_account_body(App& app, const std::function<ApiResult()>& body);

// For account_refresh and account_logout, which never fail: a body that
// throws answers the empty status instead.
Outcome run_account_body_never_failing(App& app, const std::function<Json()>& body);

Outcome outcome_of(const ApiResult& r);

}  // namespace dz
