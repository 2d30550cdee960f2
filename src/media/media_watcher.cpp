#include "media/media_watcher.h"

#include "media/media_art.h"
#include "media/music_site.h"
#include "settings/settings_state.h"

#include <cctype>
#include <cstdio>
#include <string_view>
#include <exception>
#include <system_error>
#include <thread>

namespace dz {

SessionPick pick_media_session(MediaSessions& sessions) {
    SessionPick out;
    std::optional<std::string> fallback;
    if (auto current = sessions.current_session()) {
        auto st = sessions.playback_status(*current);
        if (st == PlaybackStatus::Playing) {
            out.session = current;
            return out;
        }
        if (st == PlaybackStatus::Paused) fallback = current;
    }
    auto list = sessions.sessions();
    if (!list) {
        out.list_failed = true;
        out.error = list.message();
        return out;
    }
    out.no_players = list->empty();
    std::vector<PlaybackStatus> seen;
    seen.reserve(list->size());
    for (const std::string& s : *list) {
        auto st = sessions.playback_status(s);
        seen.push_back(st.value_or(PlaybackStatus::Other));
        if (st == PlaybackStatus::Playing) {
            out.session = s;
            return out;
        }
    }
    if (fallback) {
        out.session = fallback;
        return out;
    }
    // The statuses just read stand for the list's second pass.
    for (size_t i = 0; i < list->size(); ++i)
        if (seen[i] == PlaybackStatus::Paused) {
            out.session = (*list)[i];
            return out;
        }
    return out;
}

namespace {

// Only file and web addresses wait on anything; the rest end at once.
bool art_needs_io(std::string_view scheme) { return scheme == "file" || scheme == "http" || scheme == "https"; }

std::string scheme_of(std::string_view url) {
    size_t colon = url.find(':');
    std::string out(url.substr(0, colon == std::string_view::npos ? 0 : colon));
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

void start_art_load(MediaWatcher& w, MediaSessions& sessions, std::string url) {
    const std::string url_scheme = scheme_of(url);
    auto load = std::make_shared<ArtLoad>();
    w.art_load = load;
    auto running = w.art_loads_running;
    ++*running;
    auto finish = [load, running](std::optional<std::string> art) {
        {
            std::lock_guard<std::mutex> lk(load->mu);
            load->art = std::move(art);
            load->done = true;
        }
        --*running;
    };
    // The sessions object lives as long as the process; the load holds its
    // own share of everything else.
    std::function<void()> job = [finish, &sessions, url = std::move(url)] {
        std::optional<std::string> art;
        try {
            art = load_track_art(sessions, url);
        } catch (const std::exception&) {
            art.reset();
        }
        finish(std::move(art));
    };
    if (!w.run_art || !art_needs_io(url_scheme)) {
        job();
        return;
    }
    try {
        w.run_art(std::move(job));
    } catch (const std::system_error&) {
        finish(std::nullopt);  // no thread to be had: the try counts and fails
    }
}

// Takes the result of the current track's load once it has ended.
void collect_art(MediaWatcher& w) {
    std::shared_ptr<ArtLoad> load = w.art_load;
    if (!load) return;
    std::lock_guard<std::mutex> lk(load->mu);
    if (!load->done) return;
    w.cache.art = std::move(load->art);
    w.art_load.reset();
}

}  // namespace

void run_art_on_thread(std::function<void()> load) { std::thread(std::move(load)).detach(); }

MediaState media_cycle_state(MediaWatcher& w, MediaSessions& sessions, bool pill_enabled, bool dynamic_on) {
    MediaState st;
    st.pill_enabled = pill_enabled;
    w.no_players = false;
    if (!dynamic_on) return st;
    if (!w.open) {
        if (!sessions.open()) return st;
        w.open = true;
    }
    SessionPick pick = pick_media_session(sessions);
    if (pick.list_failed) {
        sessions.forget();
        w.open = false;
        return st;
    }
    // Players that are there but neither play nor pause are still asked
    // every second: only an empty registry lets the watcher sleep.
    w.no_players = pick.no_players;
    if (!pick.session) return st;

    bool playing = sessions.playback_status(*pick.session) == PlaybackStatus::Playing;
    auto report = sessions.report(*pick.session);
    if (!report) {
        sessions.forget();
        w.open = false;
        return st;
    }
    MediaProperties props = media_properties_from_report(*report);

    std::string key = props.source + "|" + props.title + "|" + props.artist + "|" + props.album;
    TrackCache& c = w.cache;
    if (key != c.key) {
        c.key = key;
        c.art.reset();
        c.site.reset();
        c.art_tries = 0;
        w.art_load.reset();  // a load for the old track may still end; its art is not this one's
    }
    if (!c.art) collect_art(w);
    if (!c.art && !w.art_load && c.art_tries < kArtAttempts && *w.art_loads_running < kArtLoadsAtOnce) {
        ++c.art_tries;
        start_art_load(w, sessions, props.art_url);
        collect_art(w);  // a load run in place has ended already
    }
    // The site is looked for only once a load has failed, never beside one
    // that may still bring the art.
    if (!c.art && !w.art_load && !c.site) {
        c.site = detect_music_site(props.desktop_entry + " " + props.source, props.title,
                                   [&] { return sessions.browser_window_titles(); });
    }

    st.active = true;
    st.playing = playing;
    st.props = std::move(props);
    st.art = c.art;
    st.site = c.site;
    return st;
}

void media_tick(App& app, MediaSessions& sessions, MediaWatcher& w) {
    bool pill_enabled = true, dynamic_on = true;
    try {
        app.states.get<SettingsState>().live.with([&](const Settings& s) {
            pill_enabled = s.media_pill;
            dynamic_on = s.dynamic_morvek;
        });
    } catch (const PoisonedLock&) {
        pill_enabled = dynamic_on = true;
    }

    MediaState st = media_cycle_state(w, sessions, pill_enabled, dynamic_on);
    bool wanted = pill_enabled && st.playing;
    if (!meter_wanted().exchange(wanted) && wanted) meter_wake().notify();

    Json j = media_state_to_json(st);
    std::string text = j.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (text == w.last_text) return;
    w.last_text = text;
    if (auto* snap = app.states.try_get<MediaSnapshot>()) {
        try {
            snap->json.with([&](std::string& s) { s = text; });
        } catch (const PoisonedLock&) {
            // The snapshot stays; the page still hears the change.
        }
    }
    // Sent as parsed from the text, so bytes that were not UTF-8 go out
    // replaced, as the snapshot has them.
    app.shell.emit_to("main", "media_state", Json::parse(text));
}

void watch_media_sessions(App& app, MediaSessions& sessions, const WatcherClock& clock) {
    MediaWatcher w;
    w.run_art = run_art_on_thread;
    bool reported = false;
    for (;;) {
        // Nothing to follow: sleep until a player comes rather than asking
        // the bus every second.
        if (!w.no_players || sessions.wait_for_change(kMediaIdleRecheck) == MediaSessions::Wait::Unsupported)
            clock.sleep(kMediaPollInterval);
        try {
            media_tick(app, sessions, w);
        } catch (const std::exception& e) {
            if (!reported) std::fprintf(stderr, "media watcher: %s; going on\n", e.what());
            reported = true;
        }
    }
}

}  // namespace dz
