// File search over a generated tree of 100,000 files: the index's build
// time and size on disk, then a name query end to end (the spotlight_files
// command in, its reply out, through the search worker process) side by
// side with plocate over the same tree (its own database, from updatedb),
// each run the same number of times.
//
//   bench_file_search [files]     (BENCH_QUERIES sets the queries per side)

#include "core/dispatcher.h"
#include "platform/linux/file_index/index_store.h"
#include "platform/linux/file_index/indexer.h"
#include "settings/settings_state.h"
#include "spotlight/search_commands.h"
#include "spotlight/search_worker.h"
#include "../tests/native/fake_shell.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

// Declared for posix_spawn, which takes the environment explicitly.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// File and folder names are built from these words, and most query terms in main come from this
// list.
const char* const kWords[] = {"report", "budget", "invoice", "photo", "holiday", "notes", "draft", "final",
                              "project", "meeting", "summary", "contract", "letter", "plan", "design", "backup",
                              "scan", "receipt", "music", "video", "lecture", "thesis", "chapter", "recipe",
                              "travel", "family", "school", "work", "taxes", "resume", "slides", "data"};
// One of these is picked at random for each file. Only txt and md files get text content in
// make_tree.
const char* const kExts[] = {"txt", "pdf", "jpg", "png", "mp3", "docx", "md", "mp4", "xlsx", "odt", "cpp", "json"};

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}
// Takes the index p·n, clamped to the last element. For example, 200 samples at p=0.99 give index
// 198, and p=1 gives the last sample.
double pct(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(p * v.size()))];
}

// Seeded with 42, so every run builds the same names. A new folder starts every 100 files, and
// folders are grouped into area-N by tens of thousands: file 12,345 lands in area-1/<word>-123.
// Only .txt and .md files get a line of text; the others stay empty.
void make_tree(const fs::path& root, int files) {
    std::mt19937 rng(42);
    auto word = [&] { return std::string(kWords[rng() % std::size(kWords)]); };
    const int per_folder = 100;
    fs::path dir;
    for (int i = 0; i < files; ++i) {
        if (i % per_folder == 0) {
            dir = root / ("area-" + std::to_string(i / 10000)) / (word() + "-" + std::to_string(i / per_folder));
            fs::create_directories(dir);
        }
        std::string name = word() + "-" + word() + "-" + std::to_string(i) + "." + kExts[rng() % std::size(kExts)];
        int fd = ::open((dir / name).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        // A file that cannot be created is skipped, so fewer than `files` files may exist.
        if (fd < 0) continue;
        if (name.ends_with(".txt") || name.ends_with(".md")) {
            std::string text = "notes about " + word() + " and " + word() + "\n";
            (void)!::write(fd, text.data(), text.size());
        }
        ::close(fd);
    }
}

// Sums the allocated blocks (st_blocks, in 512-byte units) of the database and its -wal and -shm
// companions. A missing companion adds nothing.
uint64_t size_on_disk(const fs::path& db) {
    uint64_t total = 0;
    for (const char* s : {"", "-wal", "-shm"}) {
        struct stat st {};
        if (::stat((db.string() + s).c_str(), &st) == 0) total += uint64_t(st.st_blocks) * 512;
    }
    return total;
}

// Runs a program to its end with its output thrown away; false on failure.
bool run(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    // posix_spawn, not posix_spawnp: argv[0] is used as a path as it stands, which is why main
    // passes full /usr/bin paths.
    int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    // A failed spawn, a signal or a status above 1 counts as failure. In main, updatedb's result
    // decides whether plocate is compared at all.
    return WIFEXITED(status) && WEXITSTATUS(status) <= 1;  // 1: nothing found
}

// CPU time of a process in clock ticks.
long cpu_ticks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(in)), {});
    // The command name in parentheses may hold spaces, so fields are split only after the last
    // ')'. The split starts at the state field, which puts utime and stime at indices 11 and 12
    // (fields 14 and 15 of the whole line).
    size_t close = s.rfind(')');
    if (close == std::string::npos) return -1;
    std::vector<std::string> f;
    std::string cur;
    for (char c : s.substr(close + 2)) {
        if (c == ' ') f.push_back(cur), cur.clear();
        else cur += c;
    }
    // Returns -1 when the process is gone or too few fields were read.
    return f.size() > 12 ? std::stol(f[11]) + std::stol(f[12]) : -1;
}

// The run's folder, removed however main() returns.
struct RunFolder {
    fs::path path;
    ~RunFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

}  // namespace

int main(int argc, char** argv) {
    // A given count is raised to at least 1000 files, and BENCH_QUERIES to at least 10 queries.
    const int files = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 100000;
    const int queries = std::getenv("BENCH_QUERIES") ? std::max(10, std::atoi(std::getenv("BENCH_QUERIES"))) : 200;
    char tmpl[] = "/tmp/dz-bench-search-XXXXXX";
    if (!::mkdtemp(tmpl)) return 1;
    const RunFolder folder{tmpl};
    const fs::path base = tmpl, tree = base / "home", db = base / "cache" / "file-index.sqlite3";
    fs::create_directories(tree);
    fs::create_directories(db.parent_path());

    auto t0 = Clock::now();
    make_tree(tree, files);
    std::printf("tree: %d files under %s made in %.1f s\n", files, tree.c_str(), ms_since(t0) / 1000);

    // Index build, in process: the same work the worker does on first use.
    {
        auto store = dz::file_index::IndexStore::open(db);
        if (!store) return std::fprintf(stderr, "%s\n", store.message().c_str()), 1;
        dz::file_index::Indexer indexer(**store, {tree.string(), {}, 1u << 20});
        auto t = Clock::now();
        indexer.full_scan();
        // Only full_scan is timed; opening the store is not.
        double build = ms_since(t);
        std::printf("index build: %.2f s for %zu items, %.1f MiB on disk\n", build / 1000, (*store)->item_count(),
                    double(size_on_disk(db)) / (1 << 20));
    }

    // plocate over the same tree.
    const fs::path pdb = base / "plocate.db";
    t0 = Clock::now();
    // -U limits updatedb to the tree, -o writes a private database, and -l 0 turns off its
    // visibility restriction.
    bool have_plocate = run({"/usr/bin/updatedb", "-l", "0", "-U", tree.string(), "-o", pdb.string()});
    if (have_plocate)
        std::printf("updatedb: %.2f s, %.1f MiB\n", ms_since(t0) / 1000, double(fs::file_size(pdb)) / (1 << 20));
    else
        std::printf("updatedb/plocate not available: no comparison\n");

    // The command end to end, through a worker process over that index.
    dz::test::FakeShell shell;
    dz::StateRegistry states;
    dz::App app{shell, states};
    states.manage(std::make_unique<dz::SettingsState>(dz::Settings{}, base / "settings.json"));
    dz::WorkerLaunch launch = dz::file_search_worker_launch();
    // The worker comes from the benchmark's build folder and is pointed at the tree and at the
    // index just built.
    launch.program = (fs::path(DZ_BENCH_BINARY_DIR) / "devoduzor-file-index").string();
    launch.args = {"--root", tree.string(), "--index", db.string()};
    auto& workers = states.manage(std::make_unique<dz::SearchWorkers>(launch));
    dz::CommandTable table;
    dz::register_search_commands(table);
    if (dz::Status s = workers.warm(); !s) return std::fprintf(stderr, "worker: %s\n", s.message().c_str()), 1;
    // The worker checks the tree against its index when it starts; let it finish.
    {
        // The check counts as finished when the worker's CPU ticks stay the same across one 300 ms
        // sleep. The printed time subtracts that last idle 300 ms. A process that is gone gives -1
        // twice, which also ends the loop.
        pid_t pid = workers.running_pid();
        auto t = Clock::now();
        long last = -1;
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            long now = cpu_ticks(pid);
            if (now == last) break;
            last = now;
        }
        std::printf("worker's start-up check of the tree: about %.1f s\n", ms_since(t) / 1000 - 0.3);
    }

    // The queries are cycled in order, so 200 queries ask each one 40 times, on both sides.
    const std::vector<std::string> qs = {"report", "budget 2024", "holiday photo", "thesis chapter", "invoice-1"};
    std::vector<double> ours, theirs;
    size_t hits = 0;
    uint64_t seq = 0;
    for (int i = 0; i < queries; ++i) {
        const std::string& q = qs[size_t(i) % qs.size()];
        bool ok = false;
        auto t = Clock::now();
        dz::Invocation inv{"spotlight_files", dz::Json{{"query", q}, {"seq", ++seq}}, false, "spotlight",
                           [&](bool good, const dz::Json& v) {
                               ok = good;
                               if (good) hits += v["hits"].size();
                           }};
        // ok is read right after dispatch_command returns, so a reply that has not arrived by then
        // counts as a failed query and ends the run.
        dz::dispatch_command(table, app, std::move(inv));
        ours.push_back(ms_since(t));
        if (!ok) return std::fprintf(stderr, "query failed\n"), 1;
    }
    if (have_plocate) {
        for (int i = 0; i < queries; ++i) {
            const std::string& q = qs[size_t(i) % qs.size()];
            std::vector<std::string> args = {"/usr/bin/plocate", "-i", "-l", "60", "-d", pdb.string()};
            // The query is split at spaces into separate plocate patterns; 'holiday photo' becomes
            // two arguments.
            for (size_t a = 0, b; a < q.size(); a = b + 1) {
                b = q.find(' ', a);
                if (b == std::string::npos) b = q.size();
                args.push_back(q.substr(a, b - a));
            }
            // plocate's time covers starting its process and waiting for it to end.
            auto t = Clock::now();
            run(args);
            theirs.push_back(ms_since(t));
        }
    }
    std::printf("name query end to end (%d queries, %zu hits in all): median %.2f ms, p90 %.2f ms, p99 %.2f ms\n",
                queries, hits, median(ours), pct(ours, 0.9), pct(ours, 0.99));
    if (have_plocate) {
        std::printf("plocate (process start to end): median %.2f ms, p90 %.2f ms\n", median(theirs), pct(theirs, 0.9));
        // The ratio of the two medians; above 1 means ours is slower.
        std::printf("ratio ours / plocate at the median: %.2f (goal: median under 20 ms and at most 2x)\n",
                    median(ours) / median(theirs));
    }
    workers.stop();
    return 0;
}
