// Watchers: idle CPU of the desktop watcher threads of the real program
// with the morvek collapsed and the pointer away from it, against the idle
// CPU of a bare single-view WebKitGTK program over the same time; then the
// cost of one cursor-tracker tick. CPU time is each thread's time on a CPU
// from /proc/<pid>/task/<tid>/schedstat, in the UI process only (WebKit's
// child processes are left out of both). Needs an X display with a window
// manager.
//
//   bench_watchers          runs everything and prints the figures
//   bench_watchers bare     (child) one plain view
//
// BENCH_SECONDS (60) is the measured time, BENCH_SETTLE (12) the seconds
// given to a program to finish starting before it.

#include "bench_bare_view.h"
#include "desktop/cursor_tracker.h"
#include "platform/linux/x11_pointer_probe.h"

#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <X11/Xlib.h>
#undef Status

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

int child_bare() { return dz::bench::run_bare_view(960, 760); }

using dz::bench::env_int;

struct Task {
    std::string name;
    uint64_t cpu_ns = 0;
};

// Every thread of `pid` by id: its name and time on a CPU so far.
std::map<int, Task> tasks(pid_t pid) {
    std::map<int, Task> out;
    std::error_code ec;
    fs::path dir = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        Task t;
        std::ifstream comm(e.path() / "comm");
        std::getline(comm, t.name);
        std::ifstream sched(e.path() / "schedstat");
        if (!(sched >> t.cpu_ns)) continue;
        out[std::stoi(e.path().filename())] = t;
    }
    return out;
}

bool has_thread(pid_t pid, const std::string& name) {
    for (const auto& [tid, t] : tasks(pid))
        if (t.name == name) return true;
    return false;
}

// The pointer to the bottom-left corner, far from the morvek at the top.
void pointer_away() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return;
    XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, 1, DisplayHeight(d, DefaultScreen(d)) - 2);
    XSync(d, False);
    XCloseDisplay(d);
}

struct Usage {
    double process = 0;   // % of one core, the whole UI process
    double watchers = 0;  // % of one core, the threads named dz-*
    std::map<std::string, double> by_thread;
};

// Starts `argv` with a fresh data folder, lets it settle, and measures.
Usage measure(const std::vector<std::string>& argv, const std::string& settings_json, const char* ready_thread,
              int settle, int seconds) {
    fs::path tmp = fs::temp_directory_path() / ("dz-bench-watchers-" + std::to_string(getpid()));
    fs::remove_all(tmp);
    fs::create_directories(tmp / "data" / "DEVODUZOR");
    fs::create_directories(tmp / "run");
    fs::permissions(tmp / "run", fs::perms::owner_all);
    if (!settings_json.empty()) std::ofstream(tmp / "data" / "DEVODUZOR" / "settings.json") << settings_json;

    pid_t pid = fork();
    if (pid == 0) {
        setenv("APPDATA", (tmp / "data").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (tmp / "run").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (tmp / "config").c_str(), 1);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    Usage u;
    auto start = std::chrono::steady_clock::now();
    while (ready_thread && !has_thread(pid, ready_thread) &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(60))
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::seconds(settle));
    pointer_away();
    std::this_thread::sleep_for(std::chrono::seconds(1));

    std::map<int, Task> before = tasks(pid);
    auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    std::map<int, Task> after = tasks(pid);
    double wall_ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();

    for (const auto& [tid, t] : after) {
        auto b = before.find(tid);
        uint64_t used = t.cpu_ns - (b != before.end() ? b->second.cpu_ns : 0);
        double pct = 100.0 * double(used) / wall_ns;
        u.process += pct;
        if (t.name.rfind("dz-", 0) == 0) {
            u.watchers += pct;
            u.by_thread[t.name] += pct;
        }
    }
    kill(pid, SIGTERM);
    int st;
    waitpid(pid, &st, 0);
    fs::remove_all(tmp);
    return u;
}

double thread_cpu_ns() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e9 + double(ts.tv_nsec);
}

// One tick as the tracker runs it when nothing changes: the pointer read on
// a 960 × 760 window of this display and the step over the page's two
// rectangles. Returns wall and CPU microseconds per tick.
std::pair<double, double> cursor_tick_cost(int ticks) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return {0, 0};
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 480, 0, 960, 760, 0, 0, 0);
    XMapWindow(d, w);
    XSync(d, False);
    dz::X11PointerProbe probe([w] { return std::optional<unsigned long>(w); }, [] { return 1.0; });
    dz::CursorTracker t;
    std::vector<dz::Rect> hot{{360, 0, 240, 38}, {0, 0, 0, 0}};
    dz::CursorInputs in;
    in.hot = &hot;
    in.smart_hide = true;
    in.always_on_top = true;
    (void)probe.sample();  // attaches to the window
    double cpu0 = thread_cpu_ns();
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < ticks; ++i) {
        std::optional<dz::PointerSample> s = probe.sample();
        if (s) in.pointer = *s;
        (void)dz::cursor_step(t, in, std::chrono::steady_clock::now());
    }
    double wall = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    double cpu = (thread_cpu_ns() - cpu0) / 1e3;
    XDestroyWindow(d, w);
    XCloseDisplay(d);
    return {wall / ticks, cpu / ticks};
}

void print_usage(const char* what, const Usage& u) {
    std::printf("  %s: UI process %.3f, watcher threads %.3f", what, u.process, u.watchers);
    const char* sep = " (";
    for (const auto& [name, pct] : u.by_thread) {
        std::printf("%s%s %.3f", sep, name.c_str(), pct);
        sep = ", ";
    }
    std::printf("%s\n", u.by_thread.empty() ? "" : ")");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "bare") return child_bare();
    const int seconds = env_int("BENCH_SECONDS", 60, 5);
    const int settle = env_int("BENCH_SETTLE", 12, 2);
    fs::path self = fs::canonical("/proc/self/exe");
    std::string program = (self.parent_path() / "devoduzor").string();
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "bench_watchers needs an X display\n");
        return 1;
    }
    pointer_away();

    Usage bare = measure({self.string(), "bare"}, "", nullptr, settle, seconds);
    Usage ours = measure({program}, "", "dz-cursor", settle, seconds);
    Usage eyes = measure({program}, R"({"center_display":"eyes"})", "dz-cursor", settle, seconds);

    std::printf("watchers, idle CPU over %d s with the morvek collapsed (%% of one core)\n", seconds);
    print_usage("bare single-view WebKitGTK program", bare);
    print_usage("devoduzor, default settings", ours);
    print_usage("devoduzor, eyes shown (typing tracker on)", eyes);
    std::printf("  watcher threads, default settings: %.3f %% of a core (goal < 0.3), %.2fx the bare program's UI process\n",
                ours.watchers, bare.process > 0 ? ours.watchers / bare.process : 0.0);

    const int ticks = env_int("BENCH_TICKS", 20000, 100);
    auto [wall_us, cpu_us] = cursor_tick_cost(ticks);
    double per_second = 1000.0 / double(dz::kCursorPollInterval.count());
    std::printf("cursor tick (pointer read + step), mean of %d: %.1f µs wall, %.1f µs CPU; at %.0f ticks/s %.3f %% of a core\n",
                ticks, wall_us, cpu_us, per_second, cpu_us * per_second / 1e4);
    return 0;
}
