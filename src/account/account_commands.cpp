#include "account/account_commands.h"

#include "account/account_frame.h"
#include "account/account_management.h"
#include "account/account_status.h"
#include "account/profile_refresh.h"
#include "account/session_resume.h"
#include "account/sign_in.h"
#include "account/sync_commands.h"
#include "core/dispatcher.h"

namespace dz {

void register_account_commands(CommandTable& t) {
    // The account as the pages see it; no network, no failure of its own.
    // A session that start-up could not open yet is tried again on a worker;
    // account_changed follows when it opens.
    t.add("account_get", Mode::Sync, [](Call& c) {
        resume_session_later(c.app());
        return Outcome::value_of(account_status(c.app()));
    });

    // Every argument is read before the body runs: a bad one is the plain
    // argument text, never an ApiError.
    t.add("account_login", Mode::Network, [](Call& c) {
        std::string email = c.text("email");
        std::string password = c.text("password");
        return run_account_body(c.app(), [&] { return account_login(c.app(), email, password); });
    });
    t.add("account_register", Mode::Network, [](Call& c) {
        Result<RegisterForm> form = read_register_form(c.any("form"));
        if (!form) throw ArgumentError(invalid_argument_error(c.command(), "form", form.message()));
        return run_account_body(c.app(), [&] { return account_register(c.app(), *form); });
    });
    t.add("account_logout", Mode::Network, [](Call& c) {
        return run_account_body_never_failing(c.app(), [&] { return account_logout(c.app()); });
    });
    t.add("account_refresh", Mode::Network, [](Call& c) {
        return run_account_body_never_failing(c.app(), [&] {
            refresh_profile(c.app());
            return account_status(c.app());
        });
    });
    t.add("account_delete", Mode::Network, [](Call& c) {
        std::string password = c.text("password");
        return run_account_body(c.app(), [&] { return account_delete(c.app(), password); });
    });
    t.add("account_change_password", Mode::Network, [](Call& c) {
        std::string current = c.text("currentPassword");
        std::string next = c.text("newPassword");
        return run_account_body(c.app(), [&] { return account_change_password(c.app(), current, next); });
    });
    t.add("devices_list", Mode::Network,
          [](Call& c) { return run_account_body(c.app(), [&] { return devices_list(c.app()); }); });
    t.add("device_remove", Mode::Network, [](Call& c) {
        std::string id = c.text("deviceId");
        return run_account_body(c.app(), [&] { return device_remove(c.app(), id); });
    });
    register_sync_commands(t);
}

}  // namespace dz
