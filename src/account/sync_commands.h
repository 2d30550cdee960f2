#pragma once
// The settings page's sync commands: switching sync on and off, settling
// the first-sync choice, and syncing at once.

#include "account/account_api.h"
#include "core/app.h"

#include <string>

namespace dz {

class CommandTable;

inline constexpr const char* kInvalidChoice = "Opção inválida.";

// Off: sync stops (a pending choice stays pending). On: when the account
// already holds settings the choice is raised instead; otherwise sync
// starts and the local record is uploaded. Answers the status.
ApiResult account_set_sync(App& app, bool enabled);

// "download", "upload" or "skip", byte for byte; anything else is
// "Opção inválida." with nothing changed.
ApiResult account_sync_choice(App& app, const std::string& choice);

// A pull, whether or not sync is on.
ApiResult account_sync_now(App& app);

// account_set_sync {enabled}, account_sync_choice {choice}, account_sync_now.
void register_sync_commands(CommandTable& t);

}  // namespace dz
