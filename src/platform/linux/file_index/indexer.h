#pragma once
// Fills the file index from the user's home and keeps it current: a full
// walk (which also removes what is gone since the last one), then inotify
// events for every folder walked.
//
// Left out of the index: entries whose name begins with a dot (hidden
// files and folders, ~/.cache and ~/.local among them), node_modules and
// __pycache__ folders, folders marked as caches with a CACHEDIR.TAG file,
// and the folders in `skip` (the cache folder, the index's own, the
// program's data folder), matched by what they resolve to wherever they are
// named through links. Symbolic links are indexed as items but never
// followed into, so link loops cost nothing. A folder that cannot be read
// is indexed without its contents.

#include "platform/linux/file_index/index_store.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace dz::file_index {

struct IndexRules {
    std::string root;                 // absolute, no trailing slash
    std::vector<std::string> skip;    // absolute folders left out with their contents
    uint64_t text_max_bytes = 1u << 20;  // larger text files are indexed by name only
};

class Indexer {
public:
    Indexer(IndexStore& store, IndexRules rules);
    ~Indexer();
    Indexer(const Indexer&) = delete;
    Indexer& operator=(const Indexer&) = delete;

    // Walks the whole root, watching every folder, then drops the items not
    // met. Commits every few thousand items so that readers see progress.
    void full_scan();

    // The inotify descriptor, readable when events wait.
    int watch_fd() const { return inotify_fd_; }

    // Applies the events that are waiting, in one transaction; waits up to
    // `timeout_ms` for the first. True when any event was read.
    bool apply_events(int timeout_ms);

    size_t watched_folders() const { return watched_.size(); }
    // Folders that could not be watched (the user's inotify limit).
    size_t unwatched_folders() const { return unwatched_; }

private:
    bool skipped_folder(const std::string& path, const std::string& name) const;
    void resolve_skipped();
    void scan_tree(const std::string& top, int64_t generation, size_t& pending);
    void index_path(const std::string& path, int64_t generation, bool walk_folders, size_t& pending);
    void watch(const std::string& dir);
    void forget_watches_under(const std::string& dir);

    IndexStore& store_;
    IndexRules rules_;
    // The skipped folders as written, as they resolve, and as the walk
    // from the root spells them.
    std::unordered_set<std::string> skip_paths_;
    int inotify_fd_ = -1;
    std::unordered_map<int, std::string> watched_;  // watch descriptor → folder
    size_t unwatched_ = 0;
    int64_t generation_ = 0;
};

}  // namespace dz::file_index
