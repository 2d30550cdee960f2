/*
 * Stands in for ShellApi in native tests. Windows live in a map keyed by label. Each window
 * operation goes through op, which first checks fail_ops for an injected failure, then checks that
 * the window exists, applies the change and appends "name label" to ops. Only labels in
 * known_labels can be created, and get_or_create_window logs a create entry the first time.
 * Events, scripts and notifications are appended to lists, and post_main and run_async run their
 * work inline, so effects are visible when the call returns.
 */
#pragma once
// A recording shell for native tests: windows are entries in a map, events
// and window operations are appended to lists, async work runs at once.

#include "core/shell_api.h"

#include <map>
#include <string>
#include <vector>

namespace dz::test {

class FakeShell : public ShellApi {
public:
    struct Window {
        bool visible = false;
        bool on_top = false;
        bool focused = false;
        int x = 0, y = 0, w = 0, h = 0;
        std::vector<Rect> input_rects;
        std::vector<RoundedRect> drawn_rects;
    };
    struct Emitted {
        std::string target;  // "" for every window
        std::string event;
        Json payload;
    };

    // std::less<> lets find and count take a string_view label without first building a
    // std::string.
    std::map<std::string, Window, std::less<>> windows;
    std::vector<Emitted> events;
    std::vector<std::string> ops;  // "show main", "drag settings", ...
    std::vector<std::pair<std::string, std::string>> scripts;
    std::vector<std::pair<std::string, std::string>> notifications;
    // Keyed by op name such as show or on_top, not by label, so one entry fails that operation for
    // every window. outer_size also consults it under its own key.
    std::map<std::string, std::string, std::less<>> fail_ops;  // op name → error text
    int exit_code = -1;
    std::vector<std::string> known_labels{"main", "splash", "side", "spotlight", "hud",
                                          "login", "calendar_event", "settings", "update"};

    void emit(std::string_view event, const Json& payload) override {
        events.push_back({"", std::string(event), payload});
    }
    void emit_to(std::string_view label, std::string_view event, const Json& payload) override {
        events.push_back({std::string(label), std::string(event), payload});
    }
    bool window_exists(std::string_view label) override { return windows.count(label) > 0; }
    // An existing window returns true without logging. A label outside known_labels returns false
    // and creates nothing.
    bool get_or_create_window(std::string_view label) override {
        if (windows.count(label)) return true;
        for (const auto& k : known_labels)
            if (k == label) {
                windows.emplace(std::string(label), Window{});
                ops.push_back("create " + std::string(label));
                return true;
            }
        return false;
    }
    std::optional<bool> window_visible(std::string_view label) override {
        auto it = windows.find(label);
        if (it == windows.end()) return std::nullopt;
        return it->second.visible;
    }
    Status show_window(std::string_view l) override { return op("show", l, [](Window& w) { w.visible = true; }); }
    Status hide_window(std::string_view l) override { return op("hide", l, [](Window& w) { w.visible = false; }); }
    Status close_window(std::string_view l) override {
        Status s = op("close", l, [](Window&) {});
        // Erasing only follows a successful op, which means the label was found, so find cannot
        // return end here.
        if (s) windows.erase(windows.find(l));
        return s;
    }
    Status focus_window(std::string_view l) override { return op("focus", l, [](Window& w) { w.focused = true; }); }
    Status center_window(std::string_view l) override { return op("center", l, [](Window&) {}); }
    Status unminimize_window(std::string_view l) override { return op("unminimize", l, [](Window&) {}); }
    Status set_always_on_top(std::string_view l, bool on) override {
        // The op name follows the flag, so on_top and not_on_top can be failed or checked
        // separately in ops.
        return op(on ? "on_top" : "not_on_top", l, [on](Window& w) { w.on_top = on; });
    }
    Status start_drag(std::string_view l) override { return op("drag", l, [](Window&) {}); }
    Status set_position(std::string_view l, int x, int y) override {
        return op("move", l, [=](Window& w) { w.x = x; w.y = y; });
    }
    Status set_size(std::string_view l, int width, int height) override {
        return op("resize", l, [=](Window& w) { w.w = width; w.h = height; });
    }
    std::optional<MonitorInfo> window_monitor(std::string_view l) override {
        if (!windows.count(l)) return std::nullopt;
        // Every existing window reports the same 1920x1080 monitor at scale 1.0.
        return MonitorInfo{0, 0, 1920, 1080, 1.0};
    }
    std::optional<PhysicalSize> outer_size(std::string_view l) override {
        auto it = windows.find(l);
        if (it == windows.end() || fail_ops.count("outer_size")) return std::nullopt;
        return PhysicalSize{it->second.w, it->second.h};
    }
    Status set_input_rects(std::string_view l, const std::vector<Rect>& rects) override {
        return op("input", l, [&](Window& w) { w.input_rects = rects; });
    }
    Status set_drawn_rects(std::string_view l, const std::vector<RoundedRect>& rects) override {
        return op("drawn", l, [&](Window& w) { w.drawn_rects = rects; });
    }
    Status set_overlay(std::string_view l) override { return op("overlay", l, [](Window&) {}); }
    Status raise_window(std::string_view l) override { return op("raise", l, [](Window&) {}); }
    // The script is recorded before op runs, so it stays in scripts even when the eval then fails.
    Status eval(std::string_view l, const std::string& script) override {
        scripts.emplace_back(std::string(l), script);
        return op("eval", l, [](Window&) {});
    }
    // With no queue, a test sees the effects of posted or async work as soon as the posting call
    // returns.
    void post_main(std::function<void()> fn) override { fn(); }
    void run_async(std::function<void()> fn) override { fn(); }
    void notify(const std::string& title, const std::string& body) override {
        notifications.emplace_back(title, body);
    }
    void exit(int code) override { exit_code = code; }

    // Events with this name, in order.
    std::vector<Emitted> events_named(std::string_view name) const {
        std::vector<Emitted> out;
        for (const auto& e : events)
            if (e.event == name) out.push_back(e);
        return out;
    }

private:
    // The fail_ops check comes before the window lookup, so an injected failure wins even for a
    // missing window. Neither kind of failure appends to ops or touches the window.
    template <typename Fn>
    Status op(const char* name, std::string_view label, Fn&& fn) {
        std::string key = std::string(name);
        if (auto f = fail_ops.find(key); f != fail_ops.end()) return Status::fail(f->second);
        auto it = windows.find(label);
        if (it == windows.end()) return Status::fail("window " + std::string(label) + " not found");
        fn(it->second);
        ops.push_back(key + " " + std::string(label));
        return Status::ok();
    }
};

}  // namespace dz::test
