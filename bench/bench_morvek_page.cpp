// The morvek page (`main`, index.html) in the real shell:
//  1. first paint: from showing the window, which has loaded its page while
//     hidden as in the introduction, to the page's first frame. Times are taken
//     on the native side: the window's map, the page's visibility change, its
//     first and second animation frames (each reported by a call the moment it
//     runs), and the window's first draw after the first frame arrived.
//     performance.now() ticks in whole milliseconds in WebKitGTK, so the page
//     only signals and never times. The floor is the same window and view
//     whose document was emptied (and its timers stopped) before the show.
//  2. CPU of the web process over 10 s with the pill collapsed: idle, then with
//     `eyes_cursor` events arriving every 25 ms (the cursor tracker's tick,
//     each one a new position), with the eyes shown and with the clock shown.
// Each run is a child process of its own, so every paint is a first one.
// Needs an X display.

#include "app/command_table.h"
#include "context/app_context.h"
#include "core/dispatcher.h"
#include "desktop/desktop_state.h"
#include "settings/settings_state.h"
#include "shell/gtk_shell.h"

#include <gtk/gtk.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kTickMs = 25;            // the cursor tracker's tick
constexpr double kWindowSecs = 10.0;   // each CPU measurement

double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// ---- processes -----------------------------------------------------------------

// utime + stime of one process (all its threads), in clock ticks; -1 when gone.
long cpu_ticks(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    size_t close = s.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(s.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {  // fields 14 and 15 of the line
        if (i == 14) utime = std::atol(field.c_str());
        if (i == 15) stime = std::atol(field.c_str());
    }
    return utime + stime;
}

// The web processes started below this process.
std::vector<pid_t> web_processes() {
    std::map<pid_t, pid_t> parent;
    std::map<pid_t, std::string> name;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string n = e.path().filename().string();
        if (n.empty() || n.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream f(e.path() / "stat");
        std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        size_t open = s.find('('), close = s.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 >= s.size()) continue;
        pid_t pid = std::atoi(n.c_str());
        name[pid] = s.substr(open + 1, close - open - 1);
        parent[pid] = std::atoi(s.c_str() + close + 4);
    }
    std::vector<pid_t> out;
    for (const auto& [pid, comm] : name) {
        if (comm.rfind("WebKitWebProces", 0) != 0) continue;
        for (pid_t p = parent[pid]; p > 1; p = parent.count(p) ? parent[p] : 0)
            if (p == getpid()) {
                out.push_back(pid);
                break;
            }
    }
    return out;
}

long web_ticks() {
    long sum = 0;
    for (pid_t p : web_processes()) sum += std::max(0L, cpu_ticks(p));
    return sum;
}

// ---- one run --------------------------------------------------------------------

struct Run {
    dz::GtkShell* shell = nullptr;
    bool cpu = false;
    bool empty = false;  // the floor: an emptied document
    Clock::time_point shown, mapped, first_draw, visible, frame1, frame2, draw_after_frame;
    bool armed = false, have_map = false, have_draw = false, have_visible = false, have_frame1 = false,
         have_frame2 = false, have_screen = false;
    // CPU phase
    enum class Phase { Paint, Intro, Collapse, Settle, Idle, Events, Done } phase = Phase::Paint;
    long ticks_at = 0;
    Clock::time_point phase_at;
    double idle_pct = 0, events_pct = 0, ui_idle_pct = 0, ui_events_pct = 0;
    long ui_ticks_at = 0;
    int events_sent = 0;
};

Run g_run;

// Stops every timer and frame callback of the page and empties its document.
const char* kEmpty =
    "(function () {"
    "  const last = setTimeout(() => {}, 0);"
    "  for (let i = 0; i <= last; i++) { clearTimeout(i); clearInterval(i); cancelAnimationFrame(i); }"
    "  document.documentElement.innerHTML = '<head></head><body></body>';"
    "})();";

const char* kArm =
    "(function () {"
    "  const say = (c) => window.__SHELL__.core.invoke(c, {}).catch(() => {});"
    "  const seen = () => {"
    "    say('bench_visible');"
    "    requestAnimationFrame(() => { say('bench_frame1'); requestAnimationFrame(() => say('bench_frame2')); });"
    "  };"
    "  if (document.visibilityState === 'visible') { say('bench_already_visible'); return; }"
    "  document.addEventListener('visibilitychange', function f() {"
    "    if (document.visibilityState !== 'visible') return;"
    "    document.removeEventListener('visibilitychange', f);"
    "    seen();"
    "  });"
    "  say('bench_armed');"
    "})();";

// Calls the page back once a condition on its DOM holds.
std::string when(const char* condition, const char* command) {
    return std::string("(function () { const t = setInterval(() => { if (") + condition +
           ") { clearInterval(t); window.__SHELL__.core.invoke('" + command + "', {}).catch(() => {}); } }, 50); })();";
}

gboolean on_map(GtkWidget*, GdkEvent*, gpointer) {
    if (!g_run.have_map && g_run.armed) {
        g_run.mapped = Clock::now();
        g_run.have_map = true;
    }
    return FALSE;
}

gboolean on_draw(GtkWidget*, cairo_t*, gpointer) {
    if (!g_run.armed) return FALSE;
    auto now = Clock::now();
    if (!g_run.have_draw) {
        g_run.first_draw = now;
        g_run.have_draw = true;
    }
    if (g_run.have_frame1 && !g_run.have_screen) {
        g_run.draw_after_frame = now;
        g_run.have_screen = true;
    }
    return FALSE;
}

void start_phase(Run::Phase p) {
    g_run.phase = p;
    g_run.phase_at = Clock::now();
    g_run.ticks_at = web_ticks();
    g_run.ui_ticks_at = cpu_ticks(getpid());
}

double pct_since(long from, long now_ticks) {
    double secs = std::chrono::duration<double>(Clock::now() - g_run.phase_at).count();
    return 100.0 * double(now_ticks - from) / double(sysconf(_SC_CLK_TCK)) / secs;
}

void finish_paint() {
    if (!g_run.cpu) {
        g_run.phase = Run::Phase::Done;
        gtk_main_quit();
        return;
    }
    // As the introduction does: the drop starts 80 ms after the window shows.
    g_run.shell->emit_to("main", "morvek_intro", dz::Json(nullptr));
    g_run.phase = Run::Phase::Intro;
    (void)g_run.shell->eval("main", when("!document.body.classList.contains('booting') && "
                                         "!document.getElementById('pill-view').classList.contains('intro')",
                                         "bench_intro_done"));
}

gboolean cpu_tick(gpointer) {
    const double in_phase = std::chrono::duration<double>(Clock::now() - g_run.phase_at).count();
    switch (g_run.phase) {
    case Run::Phase::Settle:
        if (in_phase >= 2.0) start_phase(Run::Phase::Idle);
        return G_SOURCE_CONTINUE;
    case Run::Phase::Idle:
        if (in_phase >= kWindowSecs) {
            g_run.idle_pct = pct_since(g_run.ticks_at, web_ticks());
            g_run.ui_idle_pct = pct_since(g_run.ui_ticks_at, cpu_ticks(getpid()));
            start_phase(Run::Phase::Events);
        }
        return G_SOURCE_CONTINUE;
    case Run::Phase::Events: {
        if (in_phase >= kWindowSecs) {
            g_run.events_pct = pct_since(g_run.ticks_at, web_ticks());
            g_run.ui_events_pct = pct_since(g_run.ui_ticks_at, cpu_ticks(getpid()));
            g_run.phase = Run::Phase::Done;
            gtk_main_quit();
            return G_SOURCE_REMOVE;
        }
        // A new rounded position on every tick: a pointer that keeps moving
        // around the pill, 300 px away, once every 4 s.
        const double a = 2 * M_PI * double(g_run.events_sent) * kTickMs / 4000.0;
        dz::Json o = dz::Json::object();
        o["down"] = false;
        o["x"] = int(std::lround(960 + 300 * std::cos(a)));
        o["y"] = int(std::lround(300 + 300 * std::sin(a)));
        g_run.shell->emit_to("main", "eyes_cursor", o);
        ++g_run.events_sent;
        return G_SOURCE_CONTINUE;
    }
    default:
        return G_SOURCE_CONTINUE;
    }
}

void on_bench_call(const std::string& cmd) {
    const auto now = Clock::now();
    if (cmd == "bench_armed") {
        g_run.armed = true;
        g_run.shown = Clock::now();
        (void)g_run.shell->show_window("main");
    } else if (cmd == "bench_already_visible") {
        std::fprintf(stderr, "the hidden page already counts as visible: no first paint to measure\n");
        gtk_main_quit();
    } else if (cmd == "bench_visible" && !g_run.have_visible) {
        g_run.visible = now;
        g_run.have_visible = true;
    } else if (cmd == "bench_frame1" && !g_run.have_frame1) {
        g_run.frame1 = now;
        g_run.have_frame1 = true;
    } else if (cmd == "bench_frame2" && !g_run.have_frame2) {
        g_run.frame2 = now;
        g_run.have_frame2 = true;
        // Let the first draw after the frame land before going on.
        g_timeout_add(300, [](gpointer) -> gboolean { finish_paint(); return G_SOURCE_REMOVE; }, nullptr);
    } else if (cmd == "bench_intro_done" && g_run.phase == Run::Phase::Intro) {
        g_run.shell->emit_to("main", "collapse_morvek", dz::Json(nullptr));
        g_run.phase = Run::Phase::Collapse;
        (void)g_run.shell->eval(
            "main", when("document.getElementById('morvek').classList.contains('collapsed')", "bench_collapsed"));
    } else if (cmd == "bench_collapsed" && g_run.phase == Run::Phase::Collapse) {
        start_phase(Run::Phase::Settle);
        g_timeout_add(kTickMs, cpu_tick, nullptr);
    }
}

GtkWidget* find_main_window() {
    GList* all = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* l = all; l; l = l->next) {
        GtkWindow* w = GTK_WINDOW(l->data);
        int width = 0, height = 0;
        gtk_window_get_default_size(w, &width, &height);
        const char* title = gtk_window_get_title(w);
        if (title && std::strcmp(title, "DevoduZor") == 0 && width == 960 && height == 760) found = GTK_WIDGET(w);
    }
    g_list_free(all);
    return found;
}

// One run in this process: prints one line of figures.
int run_child(const std::string& display) {
    gtk_init(nullptr, nullptr);
    const auto tmp = fs::temp_directory_path() / ("dz-bench-page-" + std::to_string(getpid()));
    fs::create_directories(tmp);
    dz::AppContext ctx = dz::build_app_context(dz::embedded_assets(), dz::script_hashes(), dz::page_policies());
    dz::ShellOptions opts;
    opts.data_dir = tmp;
    dz::GtkShell shell(ctx, opts);
    dz::StateRegistry states;
    dz::register_desktop_state(states);
    dz::Settings settings = dz::make_default_settings();
    settings.center_display = display;
    states.manage(std::make_unique<dz::SettingsState>(settings, tmp / "settings.json"));
    dz::App app{shell, states};
    static const dz::CommandTable table = dz::build_command_table();
    g_run.shell = &shell;

    shell.set_invoke_handler([&](dz::Invocation inv) {
        const std::string cmd = inv.command;
        if (cmd.rfind("bench_", 0) == 0) {
            if (inv.reply) inv.reply(true, dz::Json(nullptr));
            on_bench_call(cmd);
            return;
        }
        if (cmd == "get_settings" || cmd == "get_language") {
            dz::handle_invoke(table, app, std::move(inv));
            return;
        }
        if (cmd == "main_ready") {
            // The page has its stored data: arm the measurement a moment later,
            // once its start-up work has settled.
            g_timeout_add(1000, [](gpointer) -> gboolean {
                if (g_run.empty) (void)g_run.shell->eval("main", kEmpty);
                (void)g_run.shell->eval("main", kArm);
                return G_SOURCE_REMOVE;
            }, nullptr);
        }
        // Empty data, and no service behind the page's other start-up calls:
        // the page takes a failed call as "not available".
        if (!inv.reply) return;
        if (cmd == "load_data" || cmd == "main_ready" || cmd == "set_hot" || cmd == "get_stealth" ||
            cmd == "morvek_visible")
            inv.reply(true, dz::Json(nullptr));
        else
            inv.reply(false, dz::Json(dz::command_not_found_error(cmd)));
    });

    const int code = shell.run([&] {
        (void)shell.close_window("splash");
        GtkWidget* win = find_main_window();
        if (!win) {
            std::fprintf(stderr, "no main window\n");
            std::exit(1);
        }
        g_signal_connect(win, "map-event", G_CALLBACK(on_map), nullptr);
        g_signal_connect_after(win, "draw", G_CALLBACK(on_draw), nullptr);
        // Give up on a run that never gets there.
        g_timeout_add_seconds(120, [](gpointer) -> gboolean {
            std::fprintf(stderr, "the run did not finish within 120 s\n");
            std::exit(1);
        }, nullptr);
    });
    (void)code;
    fs::remove_all(tmp);
    if (!g_run.have_frame2) return 1;
    auto since = [](bool have, Clock::time_point t) { return have ? ms_between(g_run.shown, t) : -1.0; };
    std::printf("paint %.2f %.2f %.2f %.2f %.2f %.2f\n", since(g_run.have_map, g_run.mapped),
                since(g_run.have_draw, g_run.first_draw), since(g_run.have_visible, g_run.visible),
                since(g_run.have_frame1, g_run.frame1), since(g_run.have_screen, g_run.draw_after_frame),
                since(g_run.have_frame2, g_run.frame2));
    if (g_run.cpu)
        std::printf("cpu %.2f %.2f %.2f %.2f %d\n", g_run.idle_pct, g_run.events_pct, g_run.ui_idle_pct,
                    g_run.ui_events_pct, g_run.events_sent);
    std::fflush(stdout);
    return 0;
}

// ---- the parent -----------------------------------------------------------------

std::vector<std::vector<double>> run_children(const std::string& self, const char* mode, std::string& cpu_line) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        execl(self.c_str(), self.c_str(), mode, nullptr);
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buf[512];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
    close(fds[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    // The child's data folder, which a child that gave up (std::exit) or
    // crashed left behind. Its output ended once WebKit's processes, which
    // share it, were gone too: nothing writes there any more.
    std::error_code ec;
    fs::remove_all(fs::temp_directory_path() / ("dz-bench-page-" + std::to_string(pid)), ec);
    std::vector<std::vector<double>> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        std::vector<double> v;
        for (double x; words >> x;) v.push_back(x);
        if (kind == "paint") lines.push_back(v);
        if (kind == "cpu") cpu_line = line;
    }
    return lines;
}

double median(std::vector<double> v) {
    v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return x < 0; }), v.end());
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--paint") return run_child("clock");
    if (mode == "--paint-empty") {
        g_run.empty = true;
        return run_child("clock");
    }
    if (mode == "--cpu-eyes" || mode == "--cpu-clock") {
        g_run.cpu = true;
        return run_child(mode == "--cpu-eyes" ? "eyes" : "clock");
    }
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "bench_morvek_page needs an X display\n");
        return 1;
    }
    const std::string self = fs::canonical("/proc/self/exe").string();
    int runs = 7;
    if (const char* r = std::getenv("BENCH_RUNS")) runs = std::max(1, std::atoi(r));

    std::vector<std::vector<double>> paints, floors;
    std::string ignored, cpu_eyes, cpu_clock;
    for (int i = 0; i < runs; ++i) {
        for (auto& l : run_children(self, "--paint", ignored)) paints.push_back(l);
        for (auto& l : run_children(self, "--paint-empty", ignored)) floors.push_back(l);
    }
    for (auto& l : run_children(self, "--cpu-eyes", cpu_eyes)) paints.push_back(l);
    for (auto& l : run_children(self, "--cpu-clock", cpu_clock)) paints.push_back(l);

    if (paints.empty()) {
        std::printf("morvek page: no run finished\n");
        return 1;
    }
    const char* names[] = {"window mapped", "first draw of the window", "page visible (its call arrives)",
                           "first animation frame (its call arrives)", "first draw after that frame (on screen)",
                           "second animation frame (its call arrives)"};
    auto table = [&](const char* what, const std::vector<std::vector<double>>& rows) {
        std::printf("%s, over %zu runs (ms from gtk_widget_show)\n", what, rows.size());
        for (size_t k = 0; k < 6; ++k) {
            std::vector<double> col;
            for (auto& l : rows)
                if (l.size() > k) col.push_back(l[k]);
            std::vector<double> kept = col;
            kept.erase(std::remove_if(kept.begin(), kept.end(), [](double x) { return x < 0; }), kept.end());
            std::sort(kept.begin(), kept.end());
            if (kept.empty()) {
                std::printf("  %-44s  not seen\n", names[k]);
                continue;
            }
            std::printf("  %-44s  median %7.1f  min %7.1f  max %7.1f\n", names[k], median(col), kept.front(),
                        kept.back());
        }
    };
    table("morvek page, first paint after main is shown", paints);
    table("floor: the same window with its document emptied", floors);
    auto on_screen = [](const std::vector<std::vector<double>>& rows) {
        std::vector<double> col;
        for (auto& l : rows)
            if (l.size() > 4) col.push_back(l[4]);
        return median(col);
    };
    if (on_screen(floors) > 0)
        std::printf("  first paint on screen, ratio to the floor (medians): %.2fx\n",
                    on_screen(paints) / on_screen(floors));
    auto cpu_report = [](const char* what, const std::string& line) {
        double idle = 0, events = 0, ui_idle = 0, ui_events = 0;
        int sent = 0;
        if (line.empty() || std::sscanf(line.c_str(), "cpu %lf %lf %lf %lf %d", &idle, &events, &ui_idle, &ui_events,
                                        &sent) != 5) {
            std::printf("  %s: no figures\n", what);
            return;
        }
        std::printf("  %s\n    web process: idle %.2f %%, with eyes_cursor %.2f %% (%d events)  ratio %.2fx\n", what,
                    idle, events, sent, idle > 0 ? events / idle : 0.0);
        std::printf("    UI process:  idle %.2f %%, with eyes_cursor %.2f %%\n", ui_idle, ui_events);
    };
    std::printf("CPU over %.0f s with the pill collapsed (%% of one core), eyes_cursor every %d ms\n", kWindowSecs,
                kTickMs);
    cpu_report("eyes shown (center_display eyes)", cpu_eyes);
    cpu_report("clock shown (eyes off: the page ignores the events)", cpu_clock);
    return 0;
}
