// A word found 40,000 times in one file: a text file of about 1 MB in the
// home that repeats it on every line, then a search for that word, timed in
// the index itself (the contents query alone) and end to end (the
// spotlight_files command through the search worker process). The command's
// reply limit is lifted here so that a slow answer is measured instead of
// cut off; whether the worker process survived the queries is printed too.
//
//   bench_common_word [matches]     (BENCH_QUERIES sets the queries per side)

#include "core/dispatcher.h"
#include "platform/linux/file_index/index_store.h"
#include "platform/linux/file_index/indexer.h"
#include "settings/settings_state.h"
#include "spotlight/search_commands.h"
#include "spotlight/search_worker.h"
#include "../tests/native/fake_shell.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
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
    const int matches = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40000;
    const int queries = std::getenv("BENCH_QUERIES") ? std::max(1, std::atoi(std::getenv("BENCH_QUERIES"))) : 5;
    char tmpl[] = "/tmp/dz-bench-word-XXXXXX";
    if (!::mkdtemp(tmpl)) return 1;
    const RunFolder folder{tmpl};
    const fs::path base = tmpl, home = base / "home", db = base / "cache" / "file-index.sqlite3";
    fs::create_directories(home / "Documents");
    fs::create_directories(db.parent_path());
    {
        std::ofstream out(home / "Documents" / "common.txt");
        for (int i = 0; i < matches; ++i) out << "zebulon and some other\n";
    }
    std::printf("file: %d lines with the word, %ju bytes\n", matches,
                uintmax_t(fs::file_size(home / "Documents" / "common.txt")));
    {
        auto store = dz::file_index::IndexStore::open(db);
        if (!store) return std::fprintf(stderr, "%s\n", store.message().c_str()), 1;
        dz::file_index::Indexer indexer(**store, {home.string(), {}, 1u << 20});
        indexer.full_scan();
        auto reader = dz::file_index::IndexStore::open(db);
        if (!reader) return 1;
        std::vector<double> times;
        size_t hits = 0;
        for (int i = 0; i < queries; ++i) {
            auto t = Clock::now();
            try {
                hits = (*reader)->contents({"zebulon"}, {}, 40).size();
            } catch (const std::exception& e) {
                std::printf("contents query failed: %s\n", e.what());
            }
            times.push_back(ms_since(t));
        }
        std::printf("contents query in the index (%d runs, %zu hits): median %.1f ms, worst %.1f ms\n", queries, hits,
                    median(times), *std::max_element(times.begin(), times.end()));
    }

    dz::test::FakeShell shell;
    dz::StateRegistry states;
    dz::App app{shell, states};
    states.manage(std::make_unique<dz::SettingsState>(dz::Settings{}, base / "settings.json"));
    dz::WorkerLaunch launch = dz::file_search_worker_launch();
    launch.program = (fs::path(DZ_BENCH_BINARY_DIR) / "devoduzor-file-index").string();
    launch.args = {"--root", home.string(), "--index", db.string()};
    launch.reply_timeout = std::chrono::minutes(5);
    auto& workers = states.manage(std::make_unique<dz::SearchWorkers>(launch));
    dz::CommandTable table;
    dz::register_search_commands(table);
    if (dz::Status s = workers.warm(); !s) return std::fprintf(stderr, "worker: %s\n", s.message().c_str()), 1;
    const pid_t first = workers.running_pid();
    std::vector<double> times;
    uint64_t seq = 0;
    for (int i = 0; i < queries; ++i) {
        std::string outcome;
        auto t = Clock::now();
        dz::Invocation inv{"spotlight_files", dz::Json{{"query", "zebulon"}, {"seq", ++seq}}, false, "spotlight",
                           [&](bool good, const dz::Json& v) {
                               outcome = good ? std::to_string(v["hits"].size()) + " hits" : v.dump();
                           }};
        dz::dispatch_command(table, app, std::move(inv));
        times.push_back(ms_since(t));
        if (i == 0) std::printf("first reply: %s\n", outcome.c_str());
    }
    std::printf("spotlight_files end to end (%d runs): median %.1f ms, worst %.1f ms (the page's limit is 2500 ms)\n",
                queries, median(times), *std::max_element(times.begin(), times.end()));
    std::printf("worker process kept: %s\n", workers.running_pid() == first ? "yes" : "no");
    workers.stop();
    return 0;
}
