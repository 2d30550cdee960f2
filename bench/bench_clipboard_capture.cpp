// Clipboard capture latency: from a copy (a test client taking the CLIPBOARD
// selection) to the watcher's `clip_copied`, side by side with CopyQ on the
// same display with the same copies. CopyQ's time is the moment it asks the
// copying client for the content (its read), which can only favour CopyQ.
// Then one large picture (about 20 MB as PNG) through the same road.
//
// Needs a display, build/dz_clip_owner beside this program and `copyq` on the
// PATH. BENCH_COPIES sets the copies of each kind (default 12).

#include "app/mime_type.h"
#include "clipboard/clipboard_watcher.h"
#include "core/state_registry.h"
#include "platform/linux/gtk_clipboard.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Uses CLOCK_REALTIME so these stamps share one clock with the owned and asked times that the
// client process prints. That shared clock is what lets the two be subtracted.
double wall_ms() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// Only emit_to matters here: it stamps each capture.
class TimingShell : public dz::ShellApi {
public:
    // Guards captures. emit_to runs on whichever thread the watcher emits from, while the driver
    // thread reads count() and the last entry.
    std::mutex m;
    std::vector<std::pair<double, size_t>> captures;  // time, payload bytes

    void emit(std::string_view, const dz::Json&) override {}
    // The time is taken before the payload is serialised and before the lock is held, so neither
    // step adds to the measured latency. The byte count is the length of the payload's JSON text.
    // Events other than clip_copied are dropped.
    void emit_to(std::string_view, std::string_view event, const dz::Json& payload) override {
        double t = wall_ms();
        size_t n = payload.dump().size();
        std::lock_guard<std::mutex> lk(m);
        if (event == "clip_copied") captures.emplace_back(t, n);
    }
    // The window methods here report success and do nothing; window_monitor reports no monitor.
    bool window_exists(std::string_view) override { return true; }
    bool get_or_create_window(std::string_view) override { return true; }
    std::optional<bool> window_visible(std::string_view) override { return true; }
    dz::Status show_window(std::string_view) override { return dz::Status::ok(); }
    dz::Status hide_window(std::string_view) override { return dz::Status::ok(); }
    dz::Status close_window(std::string_view) override { return dz::Status::ok(); }
    dz::Status focus_window(std::string_view) override { return dz::Status::ok(); }
    dz::Status center_window(std::string_view) override { return dz::Status::ok(); }
    dz::Status unminimize_window(std::string_view) override { return dz::Status::ok(); }
    dz::Status set_always_on_top(std::string_view, bool) override { return dz::Status::ok(); }
    dz::Status start_drag(std::string_view) override { return dz::Status::ok(); }
    dz::Status set_position(std::string_view, int, int) override { return dz::Status::ok(); }
    dz::Status set_size(std::string_view, int, int) override { return dz::Status::ok(); }
    std::optional<dz::MonitorInfo> window_monitor(std::string_view) override { return std::nullopt; }
    dz::Status set_input_rects(std::string_view, const std::vector<dz::Rect>&) override { return dz::Status::ok(); }
    dz::Status eval(std::string_view, const std::string&) override { return dz::Status::ok(); }
    // The function is moved to the heap because g_main_context_invoke carries only a pointer. The
    // callback takes it into a unique_ptr, so it is freed after its single run. A null context
    // means the default one, which gtk_main runs on the main thread.
    void post_main(std::function<void()> fn) override {
        auto* f = new std::function<void()>(std::move(fn));
        g_main_context_invoke(nullptr, +[](gpointer p) -> gboolean {
            std::unique_ptr<std::function<void()>> fp(static_cast<std::function<void()>*>(p));
            (*fp)();
            return G_SOURCE_REMOVE;
        }, f);
    }
    // Each call gets its own detached thread, and nothing joins it.
    void run_async(std::function<void()> fn) override { std::thread(std::move(fn)).detach(); }
    void notify(const std::string&, const std::string&) override {}
    void exit(int) override {}

    // Read by the driver thread while it waits for a new capture.
    size_t count() {
        std::lock_guard<std::mutex> lk(m);
        return captures.size();
    }
};

// One run of the copying client: its "owned" time and the first time any
// client asked it for content.
struct Copy {
    // Both times are the client's own printed milliseconds. first_ask stays 0 until an ask for
    // something other than TARGETS is read.
    double owned = 0;
    double first_ask = 0;
    // The client's pid, then the read end of its stdout as a stream, then the write end of its
    // stdin. end_copy releases all three.
    pid_t pid = 0;
    FILE* out = nullptr;
    int in_fd = -1;
};

// The absolute path of dz_clip_owner, set in main before any copy starts.
std::string g_owner;

// Forks the client with each offer (TARGET=file) as an argument and connects both pipes. It then
// blocks reading the client's output until the owned line arrives, so the returned Copy holds the
// moment the selection was taken. If the client ends without printing that line, owned stays 0.
Copy start_copy(const std::vector<std::string>& offers) {
    int to_child[2], from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0) std::abort();
    pid_t pid = fork();
    // In the child, the pipe ends become stdin and stdout. A failed exec leaves through
    // _exit(127), so no copy of the parent's stdio buffers is flushed.
    if (pid == 0) {
        dup2(to_child[0], 0);
        dup2(from_child[1], 1);
        close(to_child[1]);
        close(from_child[0]);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(g_owner.c_str()));
        for (const auto& o : offers) argv.push_back(const_cast<char*>(o.c_str()));
        argv.push_back(nullptr);
        execv(g_owner.c_str(), argv.data());
        _exit(127);
    }
    // The parent keeps only its own ends. Closing the child's write end lets fgets see end of file
    // once the client exits.
    close(to_child[0]);
    close(from_child[1]);
    Copy c;
    c.pid = pid;
    c.in_fd = to_child[1];
    c.out = fdopen(from_child[0], "r");
    char line[512];
    // Every line printed before the owned line is skipped.
    while (fgets(line, sizeof line, c.out)) {
        if (std::sscanf(line, "owned %lf", &c.owned) == 1) break;
    }
    return c;
}

// Reads the client's lines until it has been asked for content (or `until`).
void wait_asked(Copy& c, double until_ms) {
    // select waits at most 20 ms at a time, so the deadline is checked even while the client
    // prints nothing.
    int fd = fileno(c.out);
    char line[512];
    while (wall_ms() < until_ms) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(fd, &set);
        timeval tv{0, 20000};
        if (select(fd + 1, &set, nullptr, nullptr, &tv) <= 0) continue;
        // End of file, meaning the client is gone, ends the wait.
        if (!fgets(line, sizeof line, c.out)) return;
        char target[256];
        double t;
        // A TARGETS request only lists the formats on offer; the first ask for real content is the
        // read being timed. A first_ask set on an earlier call is kept.
        if (std::sscanf(line, "asked %255s %lf", target, &t) == 2 && std::string(target) != "TARGETS") {
            if (c.first_ask == 0) c.first_ask = t;
            return;
        }
    }
}

// Closes the client's stdin and our stream, then terminates the client and reaps it, so each
// client is gone before the next copy starts.
void end_copy(Copy& c) {
    close(c.in_fd);
    fclose(c.out);
    kill(c.pid, SIGTERM);
    waitpid(c.pid, nullptr, 0);
}

// Copies a user makes are a second or more apart (CopyQ defers its reads
// while copies come faster); the odd part spreads them over our poll.
void pause_between_copies(int i, size_t k) {
    // For example, i=1 and k=2 give (5 + 2) % 10 = 7, so the pause is 1200 + 259 = 1459 ms. Pauses
    // range from 1200 to 1533 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200 + 37 * ((i * 5 + int(k)) % 10)));
}

struct Kind {
    std::string name;
    std::vector<std::string> offers;
};

// Returns 0 for no samples and the upper middle value for an even count.
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The temporary stream writes the bytes and is closed at the end of the statement.
void write_file(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    const char* n_env = std::getenv("BENCH_COPIES");
    // When BENCH_COPIES is set, at least 3 copies are made, so BENCH_COPIES=1 gives 3.
    const int copies = n_env ? std::max(3, std::atoi(n_env)) : 12;
    // The client is looked for beside this executable, whose path is resolved through
    // /proc/self/exe.
    g_owner = (fs::canonical("/proc/self/exe").parent_path() / "dz_clip_owner").string();
    if (!fs::exists(g_owner)) {
        std::fprintf(stderr, "missing %s\n", g_owner.c_str());
        return 2;
    }

    auto tmp = fs::temp_directory_path() / ("dz-bench-clip-" + std::to_string(getpid()));
    fs::create_directories(tmp);
    write_file(tmp / "short.txt", "a short text copied in the bench");
    std::string long_text;
    // Lines are appended until the text reaches 100,000 bytes, which makes the 100 KB kind.
    for (int i = 0; long_text.size() < 100000; ++i) long_text += "line " + std::to_string(i) + " of a long copied text\n";
    write_file(tmp / "long.txt", long_text);
    write_file(tmp / "a.txt", "a");
    // The uri-list line ends in CRLF.
    write_file(tmp / "uris.txt", "file://" + (tmp / "a.txt").string() + "\r\n");
    // ImageMagick's convert makes both pictures through the shell; its output is discarded.
    std::system(("convert -size 800x600 plasma:fractal " + (tmp / "pic.png").string() + " 2>/dev/null").c_str());
    // About 20 MB as PNG: noise does not compress.
    std::system(("convert -size 2600x2000 xc: +noise Random -depth 8 PNG24:" + (tmp / "big.png").string() +
                 " 2>/dev/null").c_str());

    // Each offer is passed to the client as it stands. The large picture is not in this list; it
    // runs once, after the loop.
    std::vector<Kind> kinds = {
        {"short text", {"UTF8_STRING=" + (tmp / "short.txt").string()}},
        {"100 KB text", {"UTF8_STRING=" + (tmp / "long.txt").string()}},
        {"800x600 picture", {"image/png=" + (tmp / "pic.png").string()}},
        {"file list", {"text/uri-list=" + (tmp / "uris.txt").string()}},
    };

    // ---- ours: the watcher in this process, GTK's loop on the main thread.
    TimingShell shell;
    dz::StateRegistry states;
    dz::App app{shell, states};
    // The access hands its GTK work to this thread's loop through post_main, so captures happen
    // only while gtk_main runs on the main thread.
    dz::GtkClipboardAccess access([&shell](std::function<void()> fn) { shell.post_main(std::move(fn)); });
    // The watcher gets its own detached thread and is never joined.
    std::thread([&] { dz::watch_clipboard(app, access, dz::mime_for_extension); }).detach();
    std::atomic<bool> done{false};

    struct Result {
        std::vector<double> ours, ours_read, copyq;
    };
    // One Result per kind, at the same index as kinds. ours runs from the copy to clip_copied,
    // ours_read from the copy to our watcher's read of the content, and copyq from the copy to
    // CopyQ's read.
    std::vector<Result> results(kinds.size());
    double big_ours = 0;
    size_t big_payload = 0;

    // The copies are driven from a second thread because the main thread must stay inside gtk_main
    // for the watcher to work.
    std::thread driver([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        for (int i = 0; i < copies; ++i) {
            for (size_t k = 0; k < kinds.size(); ++k) {
                // A capture is seen as the count rising above its value from before the copy. Each
                // copy gets up to 5 s, and a copy with no capture adds no sample.
                size_t before = shell.count();
                Copy c = start_copy(kinds[k].offers);
                double deadline = wall_ms() + 5000;
                while (shell.count() == before && wall_ms() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                if (shell.count() > before) {
                    {
                        std::lock_guard<std::mutex> lk(shell.m);
                        // The newest capture's stamp minus the client's owned time; both are
                        // wall-clock ms.
                        results[k].ours.push_back(shell.captures.back().first - c.owned);
                    }
                    // Gives the client up to 200 ms more to report the content ask that belongs to
                    // this capture.
                    wait_asked(c, wall_ms() + 200);
                    if (c.first_ask > 0) results[k].ours_read.push_back(c.first_ask - c.owned);
                }
                end_copy(c);
                pause_between_copies(i, k);
            }
        }
        {
            size_t before = shell.count();
            Copy c = start_copy({"image/png=" + (tmp / "big.png").string()});
            // The large picture gets a longer deadline of 60 s.
            double deadline = wall_ms() + 60000;
            while (shell.count() == before && wall_ms() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (shell.count() > before) {
                std::lock_guard<std::mutex> lk(shell.m);
                big_ours = shell.captures.back().first - c.owned;
                // second holds the JSON size of the clip_copied payload, printed as the event
                // payload.
                big_payload = shell.captures.back().second;
            }
            end_copy(c);
        }
        done = true;
        // The quit is posted to the default context instead of being called from this thread, so
        // gtk_main_quit runs on the loop's own thread.
        g_main_context_invoke(nullptr, +[](gpointer) -> gboolean {
            gtk_main_quit();
            return G_SOURCE_REMOVE;
        }, nullptr);
    });
    gtk_main();
    driver.join();

    // ---- CopyQ: its own server with a private configuration, same copies.
    // Our watcher keeps polling but its reads are not counted here; it asks
    // after CopyQ only when CopyQ is slower.
    auto copyq_home = tmp / "copyq";
    fs::create_directories(copyq_home);
    // A command prefix: the environment assignments point CopyQ's configuration and data into the
    // run folder, and -s names a session that carries our pid.
    std::string env = "XDG_CONFIG_HOME=" + copyq_home.string() + " XDG_DATA_HOME=" + copyq_home.string() +
                      " copyq -s bench" + std::to_string(getpid());
    bool have_copyq = std::system("command -v copyq >/dev/null 2>&1") == 0;
    if (have_copyq) {
        // Started in the background through the shell's &. Readiness is polled with count, up to
        // 100 tries 100 ms apart, about 10 s in all.
        std::system((env + " --start-server >/dev/null 2>&1 &").c_str());
        // Ready when it answers.
        for (int i = 0; i < 100; ++i) {
            if (std::system((env + " count >/dev/null 2>&1").c_str()) == 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        for (int i = 0; i < copies; ++i) {
            for (size_t k = 0; k < kinds.size(); ++k) {
                Copy c = start_copy(kinds[k].offers);
                // Only the client's report is used here: CopyQ's time is its first content ask,
                // waited for up to 5 s.
                wait_asked(c, wall_ms() + 5000);
                if (c.first_ask > 0) results[k].copyq.push_back(c.first_ask - c.owned);
                end_copy(c);
                pause_between_copies(i, k);
            }
        }
        // Shuts down the session started above.
        std::system((env + " exit >/dev/null 2>&1").c_str());
    }

    std::printf("clipboard capture latency (ms, median of %d copies each): ours from the copy to clip_copied,\n"
                "ours-read and CopyQ from the copy to the manager's read of the content\n", copies);
    std::printf("  %-18s %10s %10s %10s %8s\n", "kind", "ours", "ours-read", "CopyQ", "ratio");
    std::vector<double> all_ours, all_copyq;
    for (size_t k = 0; k < kinds.size(); ++k) {
        // The ratio is o / q. For example, ours at 30 ms and CopyQ at 60 ms prints 0.50x; it
        // prints 0 when CopyQ has no samples.
        double o = median(results[k].ours), q = median(results[k].copyq);
        all_ours.insert(all_ours.end(), results[k].ours.begin(), results[k].ours.end());
        all_copyq.insert(all_copyq.end(), results[k].copyq.begin(), results[k].copyq.end());
        std::printf("  %-18s %10.1f %10.1f %10.1f %7.2fx   (%zu / %zu captured)\n", kinds[k].name.c_str(), o,
                    median(results[k].ours_read), q, q > 0 ? o / q : 0.0, results[k].ours.size(),
                    results[k].copyq.size());
    }
    // The "all" row pools every sample of every kind before taking the median; it is not a median
    // of the per-kind medians.
    double mo = median(all_ours), mq = median(all_copyq);
    std::printf("  %-18s %10.1f %10s %10.1f %7.2fx\n", "all", mo, "", mq, mq > 0 ? mo / mq : 0.0);
    if (!have_copyq) std::printf("  (copyq not found: no comparison)\n");
    std::error_code ec;
    std::printf("large picture: %.1f MB PNG of 2600x2000, copy to clip_copied %.1f ms, event payload %.1f KB\n",
                double(fs::file_size(tmp / "big.png", ec)) / 1e6, big_ours, double(big_payload) / 1e3);
    fs::remove_all(tmp, ec);
    // The watcher thread runs for the life of the process: end it here.
    std::fflush(nullptr);
    // Returning from main would destroy app and access while the detached watcher thread still
    // uses them. _Exit skips all destructors and atexit handlers, and it flushes nothing, which is
    // why the streams were flushed just before.
    std::_Exit(0);
}
