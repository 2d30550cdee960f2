// Memory: total PSS of the shell with main, splash and settings open (and
// its WebKit child processes), against a bare single-view WebKitGTK program,
// in the same run. PSS is the sum of /proc/<pid>/smaps_rollup over the
// process and all its descendants, read once the pages have settled.
//
//   bench_memory              runs both children and prints the figures
//   bench_memory bare         (child) one plain view
//   bench_memory shell DIR    (child) the program's shell and three windows,
//                             its data in DIR

#include "bench_bare_view.h"
#include "context/app_context.h"
#include "shell/gtk_shell.h"

#include <gtk/gtk.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

int child_bare() { return dz::bench::run_bare_view(780, 540); }

int child_shell(const fs::path& data) {
    gtk_init(nullptr, nullptr);
    dz::AppContext ctx = dz::build_app_context(dz::embedded_assets(), dz::script_hashes(), dz::page_policies());
    dz::ShellOptions opts;
    opts.data_dir = data;
    dz::GtkShell shell(ctx, opts);
    return shell.run([&shell] {
        shell.get_or_create_window("settings");
        for (const char* l : {"main", "splash", "settings"}) (void)shell.show_window(l);
    });
}

std::vector<int> descendants(int root) {
    std::map<int, std::vector<int>> kids;
    for (const auto& e : fs::directory_iterator("/proc")) {
        std::string name = e.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream st(e.path() / "stat");
        std::string line;
        std::getline(st, line);
        auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state;
        int ppid;
        rest >> state >> ppid;
        kids[ppid].push_back(std::stoi(name));
    }
    std::vector<int> out{root};
    for (size_t i = 0; i < out.size(); ++i)
        for (int k : kids[out[i]]) out.push_back(k);
    return out;
}

long pss_kb(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    long value;
    std::string unit;
    while (in >> key) {
        if (key == "Pss:") {
            in >> value >> unit;
            return value;
        }
        std::getline(in, unit);
    }
    return 0;
}

// Ends what a child left running (WebKit's processes): this process is the
// subreaper of its descendants, so once the child is gone they are its own
// children, and every one of them is killed and reaped here.
void end_leftovers() {
    for (;;) {
        for (int p : descendants(getpid()))
            if (p != getpid()) kill(p, SIGKILL);
        if (waitpid(-1, nullptr, 0) < 0 && errno == ECHILD) return;
    }
}

// `data`: the child's data folder, passed on to it; empty for none.
long measure(const char* self, const char* mode, const std::string& data, int settle_seconds) {
    pid_t pid = fork();
    if (pid == 0) {
        execl(self, self, mode, data.empty() ? nullptr : data.c_str(), nullptr);
        _exit(127);
    }
    sleep(settle_seconds);
    long total = 0;
    for (int p : descendants(pid)) total += pss_kb(p);
    kill(pid, SIGTERM);
    int st;
    waitpid(pid, &st, 0);
    end_leftovers();
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "bare") return child_bare();
    if (argc > 2 && std::string(argv[1]) == "shell") return child_shell(argv[2]);
    int settle = 8;
    if (const char* s = std::getenv("BENCH_SETTLE")) settle = std::max(2, std::atoi(s));
    std::string self = fs::canonical("/proc/self/exe");
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    long bare = measure(self.c_str(), "bare", "", settle);
    // The shell's data folder is made here and removed once the shell and
    // every process it started are gone, however the shell ended.
    std::string data = (fs::temp_directory_path() / "dz-bench-mem-XXXXXX").string();
    if (!mkdtemp(data.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    long ours = measure(self.c_str(), "shell", data, settle);
    std::error_code ec;
    fs::remove_all(data, ec);
    std::printf("memory, total PSS after %d s (MB)\n", settle);
    std::printf("  bare single-view WebKitGTK program: %.1f\n", bare / 1024.0);
    std::printf("  devoduzor shell, main + splash + settings: %.1f\n", ours / 1024.0);
    std::printf("  ratio: %.2fx\n", double(ours) / double(bare));
    return 0;
}
