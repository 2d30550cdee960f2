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
#include "util/user_dirs.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using namespace dz::file_index;

namespace {

std::string without_trailing_slash(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

// Only one worker at a time writes an index; another one (a second
// session of the same user) answers from it without indexing.
bool take_writer_lock(const fs::path& folder) {
    int fd = ::open((folder / "file-index.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;  // held for the life of the process
}

void keep_index_current(fs::path index_file, IndexRules rules) {
    auto store = IndexStore::open(index_file);
    if (!store) {
        std::fprintf(stderr, "file index: %s\n", store.message().c_str());
        return;
    }
    try {
        Indexer indexer(**store, rules);
        indexer.full_scan();
        if (indexer.unwatched_folders())
            std::fprintf(stderr, "file index: %zu folders are not watched (inotify limit)\n",
                         indexer.unwatched_folders());
        for (;;) indexer.apply_events(-1);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "file index: %s\n", e.what());
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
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
    if (index.empty()) {
        if (cache.empty()) return 1;
        index = (cache / "DEVODUZOR" / "file-index.sqlite3").string();
    }
    if (root.empty() || root[0] != '/') return 1;
    const fs::path folder = fs::path(index).parent_path();
    std::error_code ec;
    fs::create_directories(folder, ec);
    ::chmod(folder.c_str(), 0700);

    auto reader = IndexStore::open(index);
    if (!reader) {
        std::fprintf(stderr, "file index: %s\n", reader.message().c_str());
        return 1;
    }
    if (take_writer_lock(folder)) {
        IndexRules rules;
        rules.root = without_trailing_slash(root);
        rules.skip = {without_trailing_slash(folder.string())};
        if (!cache.empty()) rules.skip.push_back(without_trailing_slash(cache.string()));
        // The program's own files (its data, drag copies, web storage) are
        // never the user's documents, wherever its data folder is.
        for (const fs::path& data : dz::data_folders()) rules.skip.push_back(data.string());
        std::thread(keep_index_current, fs::path(index), rules).detach();
    }
    static const char ready[] = "{\"ready\":true}\n";
    if (::write(1, ready, sizeof ready - 1) != ssize_t(sizeof ready - 1)) return 1;
    serve_requests(**reader, 0, 1);
    // The input ended: the program is gone or let us go. The indexer may be
    // inside a transaction; the database's log takes care of that.
    std::fflush(nullptr);
    ::_exit(0);
}
