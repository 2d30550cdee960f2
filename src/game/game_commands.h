#pragma once
// fps_status, fps_start, fps_stop and fps_hud_state: the native interface
// for querying, starting and stopping the game mode, and the HUD's last
// payload for a page that loads late.

#include "core/dispatcher.h"

namespace dz {

void register_game_commands(CommandTable& t);

}  // namespace dz
