// The file search worker: a helper process the program starts by its full
// path. It keeps the index of the user's home current on a thread of its
// own and answers search requests on stdin/stdout (worker_protocol.h) until
// its input ends.
//
//   devoduzor-file-index [--root FOLDER] [--index FILE]
//   devoduzor-file-index --fake MODE        (tests of the program's side)

#include "core/data_dir.h"
#include "platform/linux/file_index/fake_worker.h"
#include "platform/linux/file_index/index_store.h"
#include "platform/linux/file_index/indexer.h"
#include "platform/linux/file_index/worker_protocol.h"
#include "util/private_file.h"
#include "util/user_dirs.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using namespace dz::file_index;

namespace {

std::string without_trailing_slash(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

constexpr const char* kIndexName = "file-index.sqlite3";

// Where the index is kept when no --index is given: the cache folder; when
// no index can be made there (a read-only home), a folder of the session's
// ($XDG_RUNTIME_DIR), else one of this user's under /tmp. The index is only
// a cache of the file system, rebuilt wherever it lands.
std::vector<fs::path> default_index_folders(const fs::path& cache) {
    std::vector<fs::path> out;
    if (!cache.empty()) out.push_back(cache / "DEVODUZOR");
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/')
        out.push_back(fs::path(runtime) / "DEVODUZOR");
    out.push_back(fs::path("/tmp") / ("devoduzor-" + std::to_string(::getuid())));
    return out;
}

// Makes `folder` (0700) when missing. True when it is a real folder of this
// user's, closed to others (a folder of ours that was open is closed); a
// link, or a folder of someone else's (under /tmp), is never used.
bool private_folder(const fs::path& folder) {
    (void)dz::create_private_folders(folder);
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
    if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return false;
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

// Only one worker at a time writes an index; another one (a second
// session of the same user) answers from it without indexing.
bool take_writer_lock(const fs::path& folder) {
    int fd = ::open((folder / "file-index.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;  // held for the life of the process
}

// The first pause after a failed write, and the longest: each failure in
// a row doubles it.
constexpr std::chrono::seconds kFirstRetryPause{1};
constexpr std::chrono::seconds kLongestRetryPause{60};

// Walks the home, then follows its changes. A write that fails (a full
// disk, a folder made read-only) is told to every reply through `health`;
// after a pause the store is opened again and walked again, keeping what
// was committed, until the writes succeed.
void keep_index_current(fs::path index_file, IndexRules rules, IndexHealth& health) {
    auto pause = std::chrono::seconds(kFirstRetryPause);
    std::string last_problem;
    for (;;) {
        std::string problem = kIndexNotWritable;
        std::string detail;
        try {
            auto store = IndexStore::open(index_file);
            if (!store) throw std::runtime_error(store.message());
            Indexer indexer(**store, rules);
            indexer.full_scan();
            health.set_problem({});
            last_problem.clear();
            pause = kFirstRetryPause;
            if (indexer.unwatched_folders())
                std::fprintf(stderr, "file index: %zu folders are not watched (inotify limit)\n",
                             indexer.unwatched_folders());
            for (;;) indexer.apply_events(-1);
        } catch (const WriteFailed& e) {
            if (e.code == SQLITE_FULL) problem = kIndexDiskFull;
            detail = e.what();
        } catch (const std::exception& e) {
            detail = e.what();
        }
        health.set_problem(problem);
        if (detail != last_problem) std::fprintf(stderr, "file index: %s\n", detail.c_str());
        last_problem = detail;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::seconds(kLongestRetryPause));
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    // A file size limit fails the index's writes (EFBIG) instead of ending
    // the worker.
    std::signal(SIGXFSZ, SIG_IGN);
    std::string root, index;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string_view flag = argv[i];
        if (flag == "--fake") return run_fake_worker(argv[i + 1]);
        if (flag == "--root") root = argv[i + 1];
        else if (flag == "--index") index = argv[i + 1];
        else return 2;
    }
    const fs::path cache = dz::xdg_base_dir("XDG_CACHE_HOME", ".cache");
    if (root.empty()) root = dz::home_dir().string();
    if (root.empty() || root[0] != '/') return 1;
    std::vector<fs::path> candidates;
    if (!index.empty()) {
        candidates.push_back(index);
    } else {
        for (const fs::path& folder : default_index_folders(cache)) candidates.push_back(folder / kIndexName);
    }
    fs::path index_file;
    std::unique_ptr<IndexStore> reader;
    for (const fs::path& candidate : candidates) {
        if (!private_folder(candidate.parent_path())) continue;
        auto opened = IndexStore::open(candidate);
        if (!opened) {
            std::fprintf(stderr, "file index: %s (%s)\n", opened.message().c_str(), candidate.c_str());
            continue;
        }
        reader = std::move(opened.value());
        index_file = candidate;
        break;
    }
    if (!reader) return 1;
    const fs::path folder = index_file.parent_path();
    static IndexHealth health;
    if (take_writer_lock(folder)) {
        IndexRules rules;
        rules.root = without_trailing_slash(root);
        rules.skip = {without_trailing_slash(folder.string())};
        if (!cache.empty()) rules.skip.push_back(without_trailing_slash(cache.string()));
        // The program's own files (its data, drag copies, web storage) are
        // never the user's documents, wherever its data folder is.
        for (const fs::path& data : dz::data_folders()) rules.skip.push_back(data.string());
        std::thread(keep_index_current, index_file, rules, std::ref(health)).detach();
    }
    static const char ready[] = "{\"ready\":true}\n";
    if (::write(1, ready, sizeof ready - 1) != ssize_t(sizeof ready - 1)) return 1;
    serve_requests(*reader, 0, 1, &health);
    // The input ended: the program is gone or let us go. The indexer may be
    // inside a transaction; the database's log takes care of that.
    std::fflush(nullptr);
    ::_exit(0);
}
