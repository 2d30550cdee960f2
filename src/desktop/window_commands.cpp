// Commands of the morvek window and the dialog windows.

#include "desktop/window_commands.h"
#include "core/desktop_flags.h"
#include "core/dispatcher.h"
#include "desktop/desktop_state.h"
#include "desktop/main_window.h"
#include "desktop/windows.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace dz {

namespace {

// `rects`: an array whose elements are arrays of exactly four numbers. Where
// `radii` is given, a fifth element may follow: the corner radius, one
// number for all four or an array of four (top left, top right, bottom
// right, bottom left).
std::vector<Rect> read_rects(Call& call, std::vector<std::array<double, 4>>* radii = nullptr) {
    Json v = call.any("rects");
    auto bad = [&](const std::string& why) {
        throw ArgumentError(invalid_argument_error(call.command(), "rects", why));
    };
    if (!v.is_array()) bad(radii ? "expected an array of [x, y, w, h, radius] arrays" : "expected an array of [x, y, w, h] arrays");
    if (v.size() > kMaxHotRects) bad("more than " + std::to_string(kMaxHotRects) + " rectangles");
    std::vector<Rect> out;
    out.reserve(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
        const Json& e = v[i];
        std::string which = "element " + std::to_string(i);
        if (!e.is_array() || !(e.size() == 4 || (radii && e.size() == 5)))
            bad(which + (radii ? " is not an array of four numbers and a radius" : " is not an array of four numbers"));
        for (size_t k = 0; k < 4; ++k)
            if (!e[k].is_number()) bad(which + " is not an array of four numbers");
        out.push_back(Rect{e[0].get<double>(), e[1].get<double>(), e[2].get<double>(), e[3].get<double>()});
        if (!radii) continue;
        std::array<double, 4> corners{};
        if (e.size() == 5) {
            const Json& r = e[4];
            bool ok = r.is_number() || (r.is_array() && r.size() == 4);
            if (ok && r.is_array())
                for (const Json& n : r) ok = ok && n.is_number();
            if (!ok) bad(which + " has a radius that is neither a number nor four numbers");
            if (r.is_number()) corners.fill(r.get<double>());
            else
                for (size_t k = 0; k < 4; ++k) corners[k] = r[k].get<double>();
            for (double c : corners)
                if (!std::isfinite(c) || c < 0 || c > kHotCoordLimit) bad(which + " has a radius that is not a size");
        }
        radii->push_back(corners);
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

// The boxes the calling window's page draws, in physical pixels with their
// corner radii: where nothing composites, the window is shown only there.
Outcome set_drawn(Call& call) {
    std::vector<std::array<double, 4>> radii;
    std::vector<Rect> rects = read_rects(call, &radii);
    App& app = call.app();
    const std::string& label = call.window();
    double scale = 1.0;
    if (auto mon = app.shell.window_monitor(label); mon && mon->scale > 0 && std::isfinite(mon->scale))
        scale = mon->scale;
    std::vector<RoundedRect> drawn;
    drawn.reserve(rects.size());
    for (size_t i = 0; i < rects.size(); ++i) {
        const Rect& r = rects[i];
        std::array<double, 4> corners = radii[i];
        for (double& c : corners) c /= scale;
        drawn.push_back(RoundedRect{Rect{r.x / scale, r.y / scale, r.w / scale, r.h / scale}, corners});
    }
    if (Status s = app.shell.set_drawn_rects(label, drawn); !s) return Outcome::error(s.message());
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
    // The morvek page reports ready once its listeners are wired and its
    // data loaded. A page loaded again after the introduction (its web
    // process ended, and the view loaded it anew) would wait for a
    // morvek_intro already sent to the page before it, with no pill drawn:
    // it is sent the introduction again.
    t.add("main_ready", Mode::Sync, [](Call& c) {
        desktop_flags().main_ready.store(true);
        if (desktop_flags().intro_sent.load()) {
            std::fprintf(stderr, "the morvek page loaded again after the introduction: sending it the introduction\n");
            c.app().shell.emit_to("main", "morvek_intro", Json(nullptr));
        }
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
    t.add("set_drawn", Mode::Sync, set_drawn);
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
