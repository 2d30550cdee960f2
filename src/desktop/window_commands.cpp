// Commands of the morvek window and the dialog windows.

#include "desktop/window_commands.h"
#include "core/desktop_flags.h"
#include "core/dispatcher.h"
#include "desktop/desktop_state.h"
#include "desktop/main_window.h"
#include "desktop/windows.h"

#include <cmath>

namespace dz {

namespace {

// `rects`: an array whose elements are arrays of exactly four numbers.
std::vector<Rect> read_rects(Call& call) {
    Json v = call.any("rects");
    auto bad = [&](const std::string& why) {
        throw ArgumentError(invalid_argument_error(call.command(), "rects", why));
    };
    if (!v.is_array()) bad("expected an array of [x, y, w, h] arrays");
    if (v.size() > kMaxHotRects) bad("more than " + std::to_string(kMaxHotRects) + " rectangles");
    std::vector<Rect> out;
    out.reserve(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
        const Json& e = v[i];
        if (!e.is_array() || e.size() != 4)
            bad("element " + std::to_string(i) + " is not an array of four numbers");
        for (const Json& n : e)
            if (!n.is_number()) bad("element " + std::to_string(i) + " is not an array of four numbers");
        out.push_back(Rect{e[0].get<double>(), e[1].get<double>(), e[2].get<double>(), e[3].get<double>()});
    }
    // Nothing that is not finite or lies far off the screen reaches X.
    if (auto why = hot_rects_problem(out)) bad(*why);
    return out;
}

Outcome set_hot(Call& call) {
    std::vector<Rect> rects = read_rects(call);
    App& app = call.app();
    HotRects* hot = app.states.try_get<HotRects>();
    if (hot) {
        // Throws PoisonedLock, which answers the call; nothing changes then.
        hot->rects.with([&](std::vector<Rect>& r) {
            r = rects;
            desktop_flags().hot_rects_generation.fetch_add(1);
        });
    } else {
        desktop_flags().hot_rects_generation.fetch_add(1);
    }
    desktop_flags().cursor_wake.notify();
    // main may not be shown yet; the next report applies again.
    (void)apply_input_rects(app, rects);
    return Outcome::null();
}

Outcome set_panel_topmost(Call& call) {
    bool on = call.boolean("on");
    App& app = call.app();
    std::optional<bool> always = read_always_on_top(app);
    if (!always) return Outcome::error(kPoisonedLock);
    if (!app.shell.window_exists("main")) return Outcome::null();
    if (Status s = app.shell.set_always_on_top("main", on || *always); !s) return Outcome::error(s.message());
    return Outcome::null();
}

Outcome hide(Call& call) {
    App& app = call.app();
    const std::string& label = call.window();
    if (label == "login" || label == "settings") {
        close_window_thread(app, label);
        return Outcome::null();
    }
    if (Status s = app.shell.hide_window(label); !s) return Outcome::error(s.message());
    return Outcome::null();
}

Outcome start_drag(Call& call) {
    if (Status s = call.app().shell.start_drag(call.window()); !s) return Outcome::error(s.message());
    return Outcome::null();
}

Outcome set_side_expanded(Call& call) {
    bool expanded = call.boolean("expanded");
    if (Status s = place_side_window(call.app(), expanded); !s) return Outcome::error(s.message());
    return Outcome::null();
}

Outcome get_foreground_state(Call& call) {
    ForegroundState state;
    if (auto* snap = call.app().states.try_get<ForegroundSnapshot>()) {
        try {
            state = snap->state.with([](ForegroundState& s) { return s; });
        } catch (const PoisonedLock&) {
            state = ForegroundState{};
        }
    }
    return Outcome::value_of(foreground_state_to_json(state));
}

Outcome get_recording_state(Call& call) {
    std::string text;
    if (auto* snap = call.app().states.try_get<RecordingSnapshot>()) {
        try {
            text = snap->json.with([](std::string& s) { return s; });
        } catch (const PoisonedLock&) {
            text.clear();
        }
    }
    StrictParse parsed = parse_strict(text);
    if (parsed.value) return Outcome::value_of(std::move(*parsed.value));
    Json idle = Json::object();
    idle["recording"] = false;
    return Outcome::value_of(idle);
}

Json optional_text(std::optional<std::string> v) { return v ? Json(std::move(*v)) : Json(nullptr); }

}  // namespace

void register_desktop_commands(CommandTable& t) {
    t.add("main_ready", Mode::Sync, [](Call&) {
        desktop_flags().main_ready.store(true);
        return Outcome::null();
    });
    t.add("splash_shown", Mode::Sync, [](Call&) {
        desktop_flags().splash_shown.store(true);
        return Outcome::null();
    });
    t.add("hide", Mode::Sync, hide);
    t.add("start_drag", Mode::Sync, start_drag);
    t.add("morvek_visible", Mode::Sync, [](Call& c) { return Outcome::value_of(morvek_visible(c.app())); });
    t.add("set_hot", Mode::Sync, set_hot);
    t.add("set_panel_topmost", Mode::Sync, set_panel_topmost);
    t.add("set_side_expanded", Mode::Sync, set_side_expanded);
    t.add("get_foreground_state", Mode::Sync, get_foreground_state);
    t.add("get_stealth", Mode::Sync, [](Call&) { return Outcome::value_of(desktop_flags().stealth.load()); });
    t.add("get_recording_state", Mode::Sync, get_recording_state);
    t.add("open_settings_window", Mode::Sync, [](Call& c) {
        open_window(c.app(), "settings");
        return Outcome::null();
    });
    t.add("open_settings_tab", Mode::Sync, [](Call& c) {
        open_settings_on_tab(c.app(), c.text("tab"));
        return Outcome::null();
    });
    t.add("take_settings_tab", Mode::Sync,
          [](Call& c) { return Outcome::value_of(optional_text(take_settings_tab(c.app()))); });
    t.add("open_login", Mode::Sync, [](Call& c) {
        open_login_window(c.app(), c.text("mode"));
        return Outcome::null();
    });
    t.add("take_login_mode", Mode::Sync,
          [](Call& c) { return Outcome::value_of(optional_text(take_login_mode(c.app()))); });
    t.add("close_login", Mode::Sync, [](Call& c) {
        close_login_window(c.app());
        return Outcome::null();
    });
}

}  // namespace dz
