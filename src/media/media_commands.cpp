/*
 * Turns the page's media commands into calls on the player registry and the audio mixer, and
 * registers them in the command table. Each handler takes its platform objects from the app's
 * state store, where they may be absent, and turns each failing step into an error Outcome.
 * Play/pause/skip goes to the current session or, failing that, the first one listed, while
 * opening the player and the volume use pick_media_session's playing-then-paused choice.
 */
#include "media/media_commands.h"

#include "media/media_watcher.h"

#include <algorithm>
#include <cmath>

namespace dz {

std::optional<MediaAction> media_action_from_text(std::string_view text) {
    if (text == "play") return MediaAction::Play;
    if (text == "pause") return MediaAction::Pause;
    if (text == "toggle") return MediaAction::Toggle;
    if (text == "next") return MediaAction::Next;
    if (text == "previous") return MediaAction::Previous;
    return std::nullopt;
}

Json volume_json(float v) { return float_json(v); }

// The session is looked up before the action text is checked, so a bad action with no player
// present reports kNoMediaPlayer rather than kBadMediaAction.
Outcome send_media_command(MediaSessions* sessions, const std::string& action) {
    if (!sessions) return Outcome::error(kNoMediaPlayer);
    if (Status s = sessions->open(); !s) return Outcome::error(s.message());
    // The current session whatever its status, else the first listed.
    std::optional<std::string> session = sessions->current_session();
    if (!session) {
        auto list = sessions->sessions();
        if (list && !list->empty()) session = list->front();
    }
    if (!session) return Outcome::error(kNoMediaPlayer);
    auto act = media_action_from_text(action);
    if (!act) return Outcome::error(kBadMediaAction);
    Status s = sessions->control(*session, *act);
    if (s) return Outcome::null();
    // A refusal from the platform gets the page's own message; any other failure passes the
    // platform's text through.
    if (s.message() == kMediaControlRefused) return Outcome::error(kMediaRefused);
    return Outcome::error(s.message());
}

Outcome open_media_player(MediaSessions* sessions) {
    if (!sessions) return Outcome::error(kNoMediaPlayer);
    if (Status s = sessions->open(); !s) return Outcome::error(s.message());
    SessionPick pick = pick_media_session(*sessions);
    if (pick.list_failed) return Outcome::error(pick.error);
    if (!pick.session) return Outcome::error(kNoMediaPlayer);
    auto raised = sessions->raise(*pick.session);
    // A failed raise and a raise that answers false both fall through to starting the player's
    // application.
    if (raised && *raised) return Outcome::null();
    // The player cannot show itself: start its application, found only
    // through the installed desktop entry it names.
    auto report = sessions->report(*pick.session);
    if (!report) return Outcome::error(report.message());
    if (!valid_desktop_id(report->desktop_entry)) return Outcome::error("o player não informa um app que se possa abrir");
    if (Status s = sessions->launch_desktop_app(report->desktop_entry); !s) return Outcome::error(s.message());
    return Outcome::null();
}

Outcome set_media_volume(MediaSessions* sessions, AudioMixer* mixer, std::optional<double> volume) {
    if (!mixer) return Outcome::error("sem saída de áudio");
    std::optional<float> set;
    if (volume) {
        // NaN becomes 0 and other values are clamped, e.g. 1.7 gives 1.0 and -0.2 gives 0.0; with
        // no volume, `set` stays empty and no new level is passed.
        double v = std::isnan(*volume) ? 0.0 : std::clamp(*volume, 0.0, 1.0);
        set = static_cast<float>(v);
    }
    // The playing player's own stream when it has one.
    std::optional<uint32_t> pid;
    // If the registry does not open or no session is picked, pid stays empty when the mixer is
    // called.
    if (sessions && sessions->open()) {
        SessionPick pick = pick_media_session(*sessions);
        if (pick.session) pid = sessions->session_pid(*pick.session);
    }
    auto r = mixer->volume(pid, set);
    if (!r) return Outcome::error(r.message());
    // The mixer's answer is clamped to 0..1 again before it is rendered, e.g. 1.02 goes out as 1.
    return Outcome::value_of(volume_json(std::clamp(*r, 0.0f, 1.0f)));
}

// Only get_media_state runs synchronously: it just reads the watcher's snapshot, while the others
// talk to the player or the mixer.
void register_media_commands(CommandTable& t) {
    t.add("get_media_state", Mode::Sync,
          [](Call& c) { return Outcome::value_of(media_state_reply(c.app().states.try_get<MediaSnapshot>())); });
    t.add("media_control", Mode::Async, [](Call& c) {
        std::string action = c.text("action");
        return send_media_command(c.app().states.try_get<MediaSessions>(), action);
    });
    t.add("media_open", Mode::Async,
          [](Call& c) { return open_media_player(c.app().states.try_get<MediaSessions>()); });
    t.add("media_volume", Mode::Async, [](Call& c) {
        std::optional<double> v = c.optional_number("volume");
        return set_media_volume(c.app().states.try_get<MediaSessions>(), c.app().states.try_get<AudioMixer>(), v);
    });
}

}  // namespace dz
