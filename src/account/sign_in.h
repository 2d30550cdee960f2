#pragma once
// Opening and closing a session with the account service: sign-in,
// registration (both send a description of this computer) and sign-out.

#include "account/account_api.h"
#include "core/app.h"
#include "util/json.h"
#include "util/status.h"

#include <optional>
#include <string>
#include <string_view>

namespace dz {

// The single argument `form` of account_register.
struct RegisterForm {
    std::string first_name;
    std::string last_name;
    std::string email;
    std::string password;
    bool accept_terms = false;
};

// An object with the five keys (others ignored) or an array of the five
// values in order; the failure is the reader's one-line description.
Result<RegisterForm> read_register_form(const Json& v);

// The computer's name as sent: cut to 64 characters; `fallback` when there
// is none or it is not UTF-8. An empty name stays empty.
std::string device_name(const std::optional<std::string>& raw, std::string_view fallback);
// This computer's host name, as device_name reads it.
std::string this_device_name();

// {"id": the device id, "name": the computer's name}.
Json device_info(App& app, const std::string& name);

// The request bodies, keys in byte order of their names.
Json login_body(const Json& device, const std::string& email, const std::string& password);
Json register_body(const Json& device, const RegisterForm& form);

// Stores a successful sign-in or registration reply as the session, sets
// the sync flags, saves, tells every window and runs the first pull when
// sync starts now. The status to answer, or "Resposta inválida do
// servidor." with nothing changed.
ApiResult finish_sign_in(App& app, const Json& reply, bool registering);

ApiResult account_login(App& app, const std::string& email, const std::string& password);
ApiResult account_register(App& app, const RegisterForm& form);
// Never fails: the local sign-out happens whatever the service says.
Json account_logout(App& app);

}  // namespace dz
