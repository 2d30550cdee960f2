#pragma once
// The page's media commands: what plays, play/pause/skip, bringing the
// player forward, and the volume.

#include "core/dispatcher.h"
#include "media/media_state.h"
#include "platform/media_sessions.h"

#include <optional>
#include <string_view>

namespace dz {

inline constexpr const char* kNoMediaPlayer = "Nenhum player de mídia ativo";
inline constexpr const char* kBadMediaAction = "Ação de mídia inválida";
inline constexpr const char* kMediaRefused = "O player não aceitou o comando";

// The table row for the action's exact text.
std::optional<MediaAction> media_action_from_text(std::string_view text);

Outcome send_media_command(MediaSessions* sessions, const std::string& action);
Outcome open_media_player(MediaSessions* sessions);
Outcome set_media_volume(MediaSessions* sessions, AudioMixer* mixer, std::optional<double> volume);

// The volume as the page gets it: the single-precision value's shortest text.
Json volume_json(float v);

void register_media_commands(CommandTable& t);

}  // namespace dz
