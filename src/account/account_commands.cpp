#include "account/account_status.h"
#include "account/account_commands.h"
#include "account/session_resume.h"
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
}

}  // namespace dz
