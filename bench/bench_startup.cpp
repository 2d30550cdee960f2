// Start-up: time from exec of the program to its first window (the splash)
// being mapped, median of several runs. Each run has a fresh data folder and
// runtime folder. Needs an X display.

#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
    std::string program = argc > 1 ? argv[1] : (fs::canonical("/proc/self/exe").parent_path() / "devoduzor").string();
    int runs = 7;
    if (const char* r = std::getenv("BENCH_RUNS")) runs = std::max(1, std::atoi(r));
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "bench_startup needs an X display\n");
        return 1;
    }
    Window root = DefaultRootWindow(dpy);
    XSelectInput(dpy, root, SubstructureNotifyMask);
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        fs::path tmp = fs::temp_directory_path() / ("dz-bench-start-" + std::to_string(getpid()) + "-" + std::to_string(i));
        fs::create_directories(tmp / "run");
        fs::permissions(tmp / "run", fs::perms::owner_all);
        XSync(dpy, True);  // drop earlier events
        auto start = Clock::now();
        pid_t pid = fork();
        if (pid == 0) {
            setenv("APPDATA", tmp.c_str(), 1);
            setenv("XDG_RUNTIME_DIR", (tmp / "run").c_str(), 1);
            setenv("XDG_CONFIG_HOME", (tmp / "config").c_str(), 1);
            // An automated run has no update feed unless given one, so the
            // start-up update check stays off the network.
            setenv("DEVODUZOR_AUTOMATION", "1", 1);
            unsetenv("DEVODUZOR_UPDATE_FEED_URL");
            execl(program.c_str(), program.c_str(), nullptr);
            _exit(127);
        }
        bool mapped = false;
        while (!mapped && std::chrono::duration<double>(Clock::now() - start).count() < 20) {
            while (XPending(dpy)) {
                XEvent ev;
                XNextEvent(dpy, &ev);
                if (ev.type == MapNotify) mapped = true;
            }
            if (!mapped) usleep(200);
        }
        double t = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (mapped) ms.push_back(t);
        kill(pid, SIGTERM);
        int st;
        waitpid(pid, &st, 0);
        usleep(300000);
        fs::remove_all(tmp);
    }
    if (ms.empty()) {
        std::printf("start-up: no window was mapped\n");
        return 1;
    }
    std::sort(ms.begin(), ms.end());
    std::printf("start-up, exec to splash mapped over %zu runs (ms): median %.0f  min %.0f  max %.0f\n", ms.size(),
                ms[ms.size() / 2], ms.front(), ms.back());
    return 0;
}
