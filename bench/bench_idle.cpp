// Idle: CPU of the whole program at rest (the UI process and every process
// it started: WebKit's web and network processes, workers), against a bare
// single-view WebKitGTK program showing a static page, in the same run.
// Each program starts with a private HOME and XDG folders, is left alone
// for BENCH_SETTLE seconds (25) with the pointer away from the morvek, and
// is measured over BENCH_SECONDS (30). Three cases: the bare view, the
// program with default settings (pill collapsed, clock shown) and the
// program with the eyes in the pill. BENCH_RUNS (3) runs, the cases taken
// turn about; the median is printed with each run's load average.
//
// A process's CPU is utime + stime from /proc/<pid>/stat (which keeps the
// time of its threads that have ended); the breakdown by thread comes from
// /proc/<pid>/task/*/schedstat, each thread shown as process[pid]:thread/tid.
// Needs an X display with a window manager.
//
//   bench_idle              runs everything and prints the figures
//   bench_idle bare         (child) one plain view
//
// BENCH_CASES (bare,default,eyes) picks the cases; BENCH_THREADS (8) is how
// many of the busiest threads each run lists; BENCH_PROGRAM runs another
// build of the program (an older one, for a before-and-after).

#include "bench_bare_view.h"
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>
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
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

int child_bare() { return dz::bench::run_bare_view(960, 760); }

using dz::bench::env_int;

std::string read_line(const fs::path& p) {
    std::ifstream in(p);
    std::string line;
    std::getline(in, line);
    return line;
}

// The fields of /proc/<pid>/stat after the command name.
std::vector<std::string> stat_fields(int pid, std::string* comm = nullptr) {
    std::string line = read_line("/proc/" + std::to_string(pid) + "/stat");
    auto open = line.find('(');
    auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 2 > line.size()) return {};
    if (comm) *comm = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 2));
    std::vector<std::string> out;
    for (std::string f; rest >> f;) out.push_back(f);
    return out;
}

std::vector<int> descendants(int root) {
    std::map<int, std::vector<int>> kids;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        std::string name = e.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        auto f = stat_fields(std::stoi(name));
        if (f.size() > 1) kids[std::stoi(f[1])].push_back(std::stoi(name));
    }
    std::vector<int> out{root};
    for (size_t i = 0; i < out.size(); ++i)
        for (int k : kids[out[i]]) out.push_back(k);
    return out;
}

struct Proc {
    std::string comm;
    uint64_t ticks = 0;                     // utime + stime
    std::map<std::string, uint64_t> threads;  // "name/tid" → ns on a CPU
};

std::map<int, Proc> snapshot(int root) {
    std::map<int, Proc> out;
    for (int pid : descendants(root)) {
        Proc p;
        auto f = stat_fields(pid, &p.comm);
        if (f.size() < 13) continue;
        p.ticks = std::stoull(f[11]) + std::stoull(f[12]);
        std::error_code ec;
        for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
            std::ifstream sched(e.path() / "schedstat");
            uint64_t ns;
            if (!(sched >> ns)) continue;
            p.threads[read_line(e.path() / "comm") + "/" + e.path().filename().string()] = ns;
        }
        out[pid] = p;
    }
    return out;
}

void pointer_away() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return;
    XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, 1, DisplayHeight(d, DefaultScreen(d)) - 2);
    XSync(d, False);
    XCloseDisplay(d);
}

std::string loadavg() {
    std::istringstream in(read_line("/proc/loadavg"));
    std::string one;
    in >> one;
    return one;
}

struct Usage {
    double total = 0;                       // % of one core, every process
    std::map<std::string, double> by_proc;  // by command name
    std::vector<std::pair<double, std::string>> threads;  // busiest first
    int ended = 0;                          // processes gone during the window
    std::string load_before, load_after;
};

Usage measure(const std::vector<std::string>& argv, const std::string& settings_json, int settle, int seconds) {
    fs::path tmp = fs::temp_directory_path() / ("dz-bench-idle-" + std::to_string(getpid()));
    fs::remove_all(tmp);
    for (const char* d : {"home", "data/DEVODUZOR", "config", "cache", "state", "run"}) fs::create_directories(tmp / d);
    fs::permissions(tmp / "run", fs::perms::owner_all);
    if (!settings_json.empty()) std::ofstream(tmp / "data" / "DEVODUZOR" / "settings.json") << settings_json;

    pid_t pid = fork();
    if (pid == 0) {
        setenv("HOME", (tmp / "home").c_str(), 1);
        setenv("APPDATA", (tmp / "data").c_str(), 1);
        setenv("XDG_DATA_HOME", (tmp / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (tmp / "config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (tmp / "cache").c_str(), 1);
        setenv("XDG_STATE_HOME", (tmp / "state").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (tmp / "run").c_str(), 1);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::seconds(settle - 1));
    pointer_away();
    std::this_thread::sleep_for(std::chrono::seconds(1));

    Usage u;
    u.load_before = loadavg();
    std::map<int, Proc> before = snapshot(pid);
    auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    std::map<int, Proc> after = snapshot(pid);
    double wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    u.load_after = loadavg();

    const double hz = double(sysconf(_SC_CLK_TCK));
    for (const auto& [p, a] : after) {
        auto b = before.find(p);
        uint64_t ticks = a.ticks - (b != before.end() && b->second.comm == a.comm ? b->second.ticks : 0);
        double pct = 100.0 * double(ticks) / hz / wall_s;
        u.total += pct;
        u.by_proc[a.comm] += pct;
        for (const auto& [name, ns] : a.threads) {
            uint64_t was = 0;
            if (b != before.end()) {
                auto t = b->second.threads.find(name);
                if (t != b->second.threads.end()) was = t->second;
            }
            // The process id tells two threads of one process, which WebKit
            // often leaves with the process's own name, from two processes.
            if (ns > was)
                u.threads.push_back({100.0 * double(ns - was) / 1e9 / wall_s,
                                     a.comm + "[" + std::to_string(p) + "]:" + name});
        }
    }
    for (const auto& [p, b] : before)
        if (!after.count(p)) ++u.ended;
    std::sort(u.threads.rbegin(), u.threads.rend());

    kill(pid, SIGTERM);
    int st;
    waitpid(pid, &st, 0);
    // WebKit's children end with the UI process; give them a moment.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    fs::remove_all(tmp);
    return u;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void print_run(const char* what, const Usage& u, int top) {
    std::printf("  %-8s %.3f %% (load %s → %s)", what, u.total, u.load_before.c_str(), u.load_after.c_str());
    const char* sep = " [";
    for (const auto& [comm, pct] : u.by_proc) {
        std::printf("%s%s %.3f", sep, comm.c_str(), pct);
        sep = ", ";
    }
    std::printf("]%s\n", u.ended ? " (a process ended during the window)" : "");
    for (int i = 0; i < top && i < int(u.threads.size()); ++i)
        std::printf("           %7.3f  %s\n", u.threads[i].first, u.threads[i].second.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "bare") return child_bare();
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "bench_idle needs an X display\n");
        return 1;
    }
    const int seconds = env_int("BENCH_SECONDS", 30, 5);
    const int settle = env_int("BENCH_SETTLE", 25, 3);
    const int runs = env_int("BENCH_RUNS", 3, 1);
    const int top = env_int("BENCH_THREADS", 8, 0);
    std::set<std::string> cases;
    {
        std::istringstream in(std::getenv("BENCH_CASES") ? std::getenv("BENCH_CASES") : "bare,default,eyes");
        for (std::string c; std::getline(in, c, ',');) cases.insert(c);
    }
    fs::path self = fs::canonical("/proc/self/exe");
    std::string program = std::getenv("BENCH_PROGRAM") ? std::getenv("BENCH_PROGRAM")
                                                         : (self.parent_path() / "devoduzor").string();

    struct Case {
        const char* name;
        std::vector<std::string> argv;
        std::string settings;
        std::vector<double> totals;
        std::vector<double> above;  // minus the bare view of the same run
    };
    std::vector<Case> all{
        {"bare", {self.string(), "bare"}, "", {}, {}},
        {"default", {program}, "", {}, {}},
        {"eyes", {program}, R"({"center_display":"eyes"})", {}, {}},
    };
    std::vector<std::string> loads;

    std::printf("idle CPU over %d s, %d s after start (%% of one core, UI and child processes)\n", seconds, settle);
    for (int r = 0; r < runs; ++r) {
        std::printf("run %d\n", r + 1);
        double bare = -1;
        for (auto& c : all) {
            if (!cases.count(c.name)) continue;
            Usage u = measure(c.argv, c.settings, settle, seconds);
            print_run(c.name, u, top);
            c.totals.push_back(u.total);
            loads.push_back(u.load_before);
            loads.push_back(u.load_after);
            if (std::string(c.name) == "bare") bare = u.total;
            else if (bare >= 0) c.above.push_back(u.total - bare);
        }
    }
    std::sort(loads.begin(), loads.end(), [](const std::string& a, const std::string& b) { return std::stod(a) < std::stod(b); });
    std::printf("median of %d run(s), load %s–%s\n", runs, loads.empty() ? "?" : loads.front().c_str(),
                loads.empty() ? "?" : loads.back().c_str());
    double bare = -1;
    for (auto& c : all) {
        if (c.totals.empty()) continue;
        double m = median(c.totals);
        if (std::string(c.name) == "bare") {
            bare = m;
            std::printf("  %-8s %.3f %% of a core\n", c.name, m);
            continue;
        }
        std::printf("  %-8s %.3f %% of a core", c.name, m);
        if (!c.above.empty())
            std::printf(", %.3f above the bare view (median of the runs' differences; goal %s), %.1fx", median(c.above),
                        std::string(c.name) == "eyes" ? "≤ 1" : "≤ 0.3", bare > 0 ? m / bare : 0.0);
        std::printf("\n");
    }
    return 0;
}
