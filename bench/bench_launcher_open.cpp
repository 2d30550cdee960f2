// Launcher shortcut: time from the key press (Super+Space through XTest) to
// the launcher window mapped and active, median of several presses, each
// closed again by a second press. The program runs with a fresh data folder;
// presses start once its launcher window has been prepared off screen.
// Needs an X display with a window manager.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The escape is the UTF-8 form of the title, so it compares byte for byte with the UTF8_STRING
// property read in find_named.
const char* kTitle = "DevoduZor \xe2\x80\x94 Spotlight";

// Depth-first search: checks this window's own title first, then recurses into each child and
// stops at the first match; returns 0 when nothing matches or the tree query fails.
Window find_named(Display* d, Window w) {
    Atom type;
    int format;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), 0, 256, False,
                           XInternAtom(d, "UTF8_STRING", False), &type, &format, &n, &after, &data) == Success &&
        data) {
        // Exact comparison over n bytes, so a title with extra text around it does not match.
        const bool hit = std::string(reinterpret_cast<char*>(data), n) == kTitle;
        XFree(data);
        if (hit) return w;
    }
    Window root_ret, parent, *kids = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, w, &root_ret, &parent, &kids, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) found = find_named(d, kids[i]);
    if (kids) XFree(kids);
    return found;
}

// Returns 0 when the window manager has not set _NET_ACTIVE_WINDOW or the property holds no
// window.
Window active(Display* d) {
    Atom type;
    int format;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    Window w = 0;
    if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_ACTIVE_WINDOW", False), 0, 1, False,
                           XA_WINDOW, &type, &format, &n, &after, &data) == Success && data) {
        if (n == 1) w = *reinterpret_cast<Window*>(data);
        XFree(data);
    }
    return w;
}

// IsViewable needs the window and all its ancestors mapped; a failed attribute query, such as for
// a destroyed window, counts as not viewable.
bool viewable(Display* d, Window w) {
    XWindowAttributes a{};
    return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
}

// Super goes down before space and comes up after it, so the two keys are held together as one
// chord; the flush sends all four events at once instead of leaving them buffered.
void press_shortcut(Display* d) {
    KeyCode super = XKeysymToKeycode(d, XK_Super_L), space = XKeysymToKeycode(d, XK_space);
    XTestFakeKeyEvent(d, super, True, CurrentTime);
    XTestFakeKeyEvent(d, space, True, CurrentTime);
    XTestFakeKeyEvent(d, space, False, CurrentTime);
    XTestFakeKeyEvent(d, super, False, CurrentTime);
    XFlush(d);
}

template <typename Fn>
bool wait_until(Fn&& fn, double seconds) {
    auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        if (fn()) return true;
        usleep(200);
    }
    return false;
}

// While the log does not exist yet this returns an empty string, so the hook check keeps polling
// instead of failing.
std::string read_all(const fs::path& p) {
    std::ifstream in(p);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Windows come and go while the tree is walked: their errors are ignored.
int ignore_errors(Display*, XErrorEvent*) { return 0; }

}  // namespace

int main(int argc, char** argv) {
    // Without an argument, the program is looked for next to this benchmark's own executable.
    std::string program = argc > 1 ? argv[1] : (fs::canonical("/proc/self/exe").parent_path() / "devoduzor").string();
    int presses = 15;
    // A value that does not parse gives 0, which is raised to 1 press.
    if (const char* r = std::getenv("BENCH_RUNS")) presses = std::max(1, std::atoi(r));
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "bench_launcher_open needs an X display\n");
        return 1;
    }
    XSetErrorHandler(ignore_errors);
    fs::path tmp = fs::temp_directory_path() / ("dz-bench-launcher-" + std::to_string(getpid()));
    fs::create_directories(tmp / "run");
    // owner_all gives mode 0700, the private access expected of an XDG runtime folder.
    fs::permissions(tmp / "run", fs::perms::owner_all);
    pid_t pid = fork();
    if (pid == 0) {
        setenv("APPDATA", tmp.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (tmp / "run").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (tmp / "config").c_str(), 1);
        execl(program.c_str(), program.c_str(), nullptr);
        // Reached only when exec fails.
        _exit(127);
    }
    int code = 0;
    std::vector<double> ms;
    Window spot = 0;
    const fs::path log = tmp / "DEVODUZOR" / "spotlight.log";
    // Ready: the hook is in and the window was prepared off screen and hidden.
    const char* missing = nullptr;
    // The three waits run in order, and the second one stores the window it finds in spot for
    // every later check.
    if (!wait_until([&] { return read_all(log).find("hook instalado: true") != std::string::npos; }, 60))
        missing = "the shortcut's hook";
    else if (!wait_until([&] { return (spot = find_named(dpy, DefaultRootWindow(dpy))) != 0; }, 60))
        missing = "the prepared launcher window";
    else if (!wait_until([&] { return !viewable(dpy, spot); }, 10))
        missing = "the launcher window hidden";
    const bool ready = missing == nullptr;
    if (!ready) {
        std::printf("launcher open: the program never got ready: no %s\n", missing);
        code = 1;
    }
    for (int i = 0; ready && i < presses; ++i) {
        usleep(300000);  // lets the previous close settle
        auto start = Clock::now();
        press_shortcut(dpy);
        // A press counts only once the window is both mapped and the active one, so mapping
        // without focus times out.
        if (!wait_until([&] { return viewable(dpy, spot) && active(dpy) == spot; }, 5)) {
            std::printf("launcher open: press %d did not show the launcher with the focus\n", i + 1);
            code = 1;
            break;
        }
        // The time includes up to one polling interval of the wait loop.
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        usleep(150000);
        press_shortcut(dpy);
        if (!wait_until([&] { return !viewable(dpy, spot); }, 5)) {
            std::printf("launcher open: press %d did not close the launcher\n", i + 1);
            code = 1;
            break;
        }
    }
    if (std::getenv("BENCH_VERBOSE")) std::fputs(read_all(log).c_str(), stdout);
    // The child is stopped and reaped before its folder is removed, so nothing is still writing
    // there.
    kill(pid, SIGTERM);
    int st;
    waitpid(pid, &st, 0);
    fs::remove_all(tmp);
    // With no samples, the exit code is 1 even when no error was recorded.
    if (ms.empty()) return code ? code : 1;
    std::sort(ms.begin(), ms.end());
    // The median is the element at index size/2 after sorting: for 15 samples that is index 7, the
    // 8th value; for 4 samples it is index 2, the upper of the two middle values.
    std::printf("launcher open, shortcut press to window mapped and active over %zu presses (ms): median %.1f  "
                "min %.1f  max %.1f  (goal: median under 50)\n",
                ms.size(), ms[ms.size() / 2], ms.front(), ms.back());
    return code;
}
