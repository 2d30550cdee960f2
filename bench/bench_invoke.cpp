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

// --- the floor -------------------------------------------------------------------

std::vector<Clock::time_point> g_floor;
int g_floor_target = 0;

gboolean floor_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
    g_floor.push_back(Clock::now());
    JSCValue* r = jsc_value_new_string(jsc_value_get_context(value), "{\"ok\":true,\"value\":null}");
    webkit_script_message_reply_return_value(reply, r);
    g_object_unref(r);
    if (int(g_floor.size()) >= g_floor_target + 1) gtk_main_quit();
    return TRUE;
}

void run_floor(int n) {
    g_floor_target = n;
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
    std::string html =
        "<html><body><script>(async () => { const p = window.webkit.messageHandlers.b;"
        "for (let i = 0; i <= " + std::to_string(n) +
        "; i++) { const r = await p.postMessage({c: 'x', a: '{}'}); JSON.parse(r); } })();</script></body></html>";
    webkit_web_view_load_html(view, html.c_str(), "http://localhost/");
    gtk_main();
    gtk_widget_destroy(win);
}

}  // namespace

int main() {
    gtk_init(nullptr, nullptr);
    const int n = calls();

    run_floor(n);
    Stats floor = stats_of(g_floor);

    auto tmp = std::filesystem::temp_directory_path() / ("dz-bench-invoke-" + std::to_string(getpid()));
    std::filesystem::create_directories(tmp);
    dz::AppContext ctx = dz::build_app_context(dz::embedded_assets(), dz::script_hashes());
    dz::ShellOptions opts;
    opts.data_dir = tmp;
    dz::GtkShell shell(ctx, opts);
    dz::StateRegistry states;
    dz::register_desktop_state(states);
    states.manage(std::make_unique<dz::SettingsState>(dz::make_default_settings(), tmp / "settings.json"));
    dz::App app{shell, states};
    static const dz::CommandTable table = dz::build_command_table();
    std::vector<Clock::time_point> ours;
    shell.set_invoke_handler([&](dz::Invocation inv) {
        if (inv.command == "bench_done") {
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
    struct Kick {
        dz::GtkShell* shell;
        std::string loop;
        const std::vector<Clock::time_point>* ours;
    };
    Kick kick{&shell,
              "if (window.__SHELL__ && !window.__benchStarted) { window.__benchStarted = true;"
              " (async () => { for (let i = 0; i <= " + std::to_string(n) +
                  "; i++) await window.__SHELL__.core.invoke('get_language', {});"
                  " window.__SHELL__.core.invoke('bench_done', {}); })(); }",
              &ours};
    g_timeout_add(500, +[](gpointer p) -> gboolean {
        auto* k = static_cast<Kick*>(p);
        if (!k->ours->empty()) return G_SOURCE_REMOVE;
        (void)k->shell->eval("splash", k->loop);
        return G_SOURCE_CONTINUE;
    }, &kick);
    shell.run([] {});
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
