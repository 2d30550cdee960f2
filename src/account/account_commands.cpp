#include "account/account_status.h"
#include "account/account_commands.h"
#include "core/dispatcher.h"

namespace dz {

void register_account_commands(CommandTable& t) {
    // The account as the pages see it; no network, no failure of its own.
    t.add("account_get", Mode::Sync, [](Call& c) { return Outcome::value_of(account_status(c.app())); });
}

}  // namespace dz
