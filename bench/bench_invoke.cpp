// Round trip of a synchronous command invoked from a page, against the bare
// floor: a minimal WebKitGTK view whose reply handler answers at once. Both
// are measured in the same run, the same process and with the same settings.
// Times are taken on the native side, from one call's arrival to the next
// (the page awaits each reply before it sends the next call).

#include "app/command_table.h"
#include "core/dispatcher.h"
#include "context/app_context.h"
#include "desktop/desktop_state.h"
#include "settings/settings_state.h"
#include "shell/gtk_shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int calls() {
    const char* n = std::getenv("BENCH_CALLS");
    return n ? std::max(100, std::atoi(n)) : 10000;
}

struct Stats {
    double p50 = 0, p99 = 0, mean = 0;
};

Stats stats_of(std::vector<Clock::time_point>& arrivals) {
    std::vector<double> d;
    for (size_t i = 1; i < arrivals.size(); ++i)
        d.push_back(std::chrono::duration<double, std::micro>(arrivals[i] - arrivals[i - 1]).count());
    std::sort(d.begin(), d.end());
    Stats s;
    if (d.empty()) return s;
    s.p50 = d[d.size() / 2];
    s.p99 = d[std::min(d.size() - 1, size_t(d.size() * 0.99))];
    double sum = 0;
    for (double x : d) sum += x;
    s.mean = sum / d.size();
    return s;
}

// --- keeping a run alive ---------------------------------------------------------

// A page loop can fail to start (the page is not loaded yet, or loads again)
// or stop half way. Each phase is watched: a loop that makes no progress
// for kStall is started afresh, and a phase that has not finished by
// kDeadline ends the benchmark with a failure instead of hanging.
constexpr auto kStall = std::chrono::seconds(10);
constexpr auto kDeadline = std::chrono::seconds(180);
constexpr int kMaxRestarts = 5;

struct Watch {
    const char* phase = "";
    std::vector<Clock::time_point>* arrivals = nullptr;
    int target = 0;
    int generation = 0;
    int restarts = 0;
    Clock::time_point began = Clock::now();
    Clock::time_point kicked = Clock::now();
    bool done = false;
    bool failed = false;
    std::chrono::milliseconds reoffer{500};
    std::function<void(int generation)> start;  // (re)starts the page loop

    void fail(const char* why) {
        std::fprintf(stderr, "bench_invoke: %s: %s (%zu of %d calls arrived)\n", phase, why, arrivals->size(),
                     target + 1);
        failed = true;
        gtk_main_quit();
    }
    // Called every 500 ms while the phase runs.
    void tick() {
        if (done || failed) return;
        const auto now = Clock::now();
        if (now - began > kDeadline) {
            fail(arrivals->empty() ? "the page loop never started" : "the page loop never finished");
            return;
        }
        if (arrivals->empty()) {
            // Not started yet: offer the same loop again (a page runs one
            // generation once).
            if (now - kicked >= reoffer) {
                kicked = now;
                start(generation);
            }
            return;
        }
        if (now - arrivals->back() < kStall) return;
        if (++restarts > kMaxRestarts) {
            fail("the page loop kept stalling");
            return;
        }
        arrivals->clear();
        kicked = now;
        start(++generation);
    }
};

gboolean watch_tick(gpointer p) {
    auto* w = static_cast<Watch*>(p);
    w->tick();
    return w->done || w->failed ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

// --- the floor -------------------------------------------------------------------

std::vector<Clock::time_point> g_floor;
Watch g_floor_watch;

gboolean floor_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
    g_floor.push_back(Clock::now());
    JSCValue* r = jsc_value_new_string(jsc_value_get_context(value), "{\"ok\":true,\"value\":null}");
    webkit_script_message_reply_return_value(reply, r);
    g_object_unref(r);
    if (!g_floor_watch.done && int(g_floor.size()) >= g_floor_watch.target + 1) {
        g_floor_watch.done = true;
        gtk_main_quit();
    }
    return TRUE;
}

bool run_floor(int n) {
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "b", nullptr);
    g_signal_connect(ucm, "script-message-with-reply-received::b", G_CALLBACK(floor_message), nullptr);
    WebKitSettings* settings = webkit_settings_new_with_settings(
        "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);
    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    WebKitWebView* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", ucm, "settings", settings, nullptr));
    gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
    gtk_widget_show_all(win);
    g_floor_watch.phase = "floor";
    g_floor_watch.arrivals = &g_floor;
    g_floor_watch.target = n;
    g_floor_watch.reoffer = kStall;  // a reload would cut a slow first load short
    g_floor_watch.start = [view, n](int generation) {
        // A fresh document each time: the old loop goes with the old page.
        std::string html =
            "<html><body><script>(async () => { const p = window.webkit.messageHandlers.b;"
            "for (let i = 0; i <= " + std::to_string(n) +
            "; i++) { const r = await p.postMessage({c: 'x', a: '{}'}); JSON.parse(r); } })();</script>"
            "<!-- " + std::to_string(generation) + " --></body></html>";
        webkit_web_view_load_html(view, html.c_str(), "http://localhost/");
    };
    g_floor_watch.start(0);
    g_timeout_add(500, watch_tick, &g_floor_watch);
    gtk_main();
    gtk_widget_destroy(win);
    return g_floor_watch.done;
}

}  // namespace

int main() {
    gtk_init(nullptr, nullptr);
    const int n = calls();

    if (!run_floor(n)) return 1;
    Stats floor = stats_of(g_floor);

    auto tmp = std::filesystem::temp_directory_path() / ("dz-bench-invoke-" + std::to_string(getpid()));
    std::filesystem::create_directories(tmp);
    dz::AppContext ctx = dz::build_app_context(dz::embedded_assets(), dz::script_hashes(), dz::page_policies());
    dz::ShellOptions opts;
    opts.data_dir = tmp;
    dz::GtkShell shell(ctx, opts);
    dz::StateRegistry states;
    dz::register_desktop_state(states);
    states.manage(std::make_unique<dz::SettingsState>(dz::make_default_settings(), tmp / "settings.json"));
    dz::App app{shell, states};
    static const dz::CommandTable table = dz::build_command_table();
    std::vector<Clock::time_point> ours;
    bool* watch_done = nullptr;
    shell.set_invoke_handler([&](dz::Invocation inv) {
        if (inv.command == "bench_done") {
            if (!watch_done) return;
            *watch_done = true;
            gtk_main_quit();
            return;
        }
        // Only the measured command runs: the other pages' own calls get the
        // not-found answer, so no service of the whole program is needed here.
        if (inv.command != "get_language") {
            if (inv.reply) inv.reply(false, dz::Json(dz::command_not_found_error(inv.command)));
            return;
        }
        ours.push_back(Clock::now());
        dz::handle_invoke(table, app, std::move(inv));
    });
    // The loop is started once the splash page has its bridge: on a busy
    // machine the page may load long after the windows are made.
    Watch watch;
    watch_done = &watch.done;
    watch.phase = "devoduzor";
    watch.arrivals = &ours;
    watch.target = n;
    watch.start = [&shell, n](int generation) {
        const std::string g = std::to_string(generation);
        (void)shell.eval("splash",
                         "if (window.__SHELL__ && window.__benchGen !== " + g + ") { window.__benchGen = " + g +
                             "; (async () => { for (let i = 0; i <= " + std::to_string(n) +
                             "; i++) { if (window.__benchGen !== " + g +
                             ") return; await window.__SHELL__.core.invoke('get_language', {}); }"
                             " window.__SHELL__.core.invoke('bench_done', {}); })(); }");
    };
    g_timeout_add(500, watch_tick, &watch);
    shell.run([] {});
    if (!watch.done) {
        std::filesystem::remove_all(tmp);
        return 1;
    }
    Stats mine = stats_of(ours);

    std::printf("invoke round trip over %d calls (microseconds)\n", n);
    std::printf("  floor (bare view, immediate reply): p50 %.0f  p99 %.0f  mean %.0f\n", floor.p50, floor.p99,
                floor.mean);
    std::printf("  devoduzor sync command:             p50 %.0f  p99 %.0f  mean %.0f\n", mine.p50, mine.p99,
                mine.mean);
    std::printf("  ratio to floor: p50 %.2fx  p99 %.2fx\n", mine.p50 / floor.p50, mine.p99 / floor.p99);
    std::filesystem::remove_all(tmp);
    return 0;
}
