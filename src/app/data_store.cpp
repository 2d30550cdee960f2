#include "app/data_store.h"

#include "app/note_bodies.h"
#include "core/data_dir.h"
#include "core/dispatcher.h"
#include "files/drag_file.h"
#include "util/json_text.h"
#include "util/private_file.h"
#include "util/user_dirs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

namespace dz {
namespace fs = std::filesystem;
namespace {

constexpr const char* kDocument = "data.json";
constexpr const char* kTemporary = "data.json.tmp";
constexpr const char* kCorrupt = "data.corrupt.json";

std::string os_error(const std::string& what, int err) { return what + ": " + system_error_text(err); }

}  // namespace

fs::path data_file_path() { return data_dir() / kDocument; }

StrictParse read_document(std::string_view bytes) {
    ReadRules rules;
    rules.last_member_wins = true;
    return parse_json(bytes, rules);
}

std::optional<Json> parse_document(std::string_view bytes) { return std::move(read_document(bytes).value); }

namespace {

// One open array or object of the writer: its members in the order they are
// written (object members sorted by the bytes of their names).
struct OpenContainer {
    bool object;
    std::vector<std::pair<const std::string*, const Json*>> members;
    size_t next = 0;
};

std::string scalar_text(const Json& v) { return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict); }

// Where the stored form goes: the text itself, or only its length.
struct LengthOnly {
    size_t n = 0;
    size_t size() const { return n; }
    void push_back(char) { ++n; }
    void append(size_t count, char) { n += count; }
    LengthOnly& operator+=(std::string_view s) {
        n += s.size();
        return *this;
    }
};

template <class Out>
Status write_stored_form(const Json& value, size_t limit, Out& out) {
    std::vector<OpenContainer> open;
    try {
        // Writes `v` whole when it is a scalar or empty, else opens it.
        auto start = [&](const Json& v) -> bool {
            if (!v.is_structured()) {
                out += scalar_text(v);
                return true;
            }
            if (v.empty()) {
                out += v.is_object() ? "{}" : "[]";
                return true;
            }
            if (open.size() >= kMaxJsonDepth) return false;
            OpenContainer c{v.is_object(), {}, 0};
            c.members.reserve(v.size());
            if (c.object) {
                for (auto it = v.begin(); it != v.end(); ++it) c.members.emplace_back(&it.key(), &it.value());
                std::sort(c.members.begin(), c.members.end(),
                          [](const auto& a, const auto& b) { return *a.first < *b.first; });
            } else {
                for (const auto& e : v) c.members.emplace_back(nullptr, &e);
            }
            out.push_back(c.object ? '{' : '[');
            open.push_back(std::move(c));
            return true;
        };
        if (!start(value)) return Status::fail(too_deep_error());
        while (!open.empty()) {
            if (out.size() > limit) break;
            OpenContainer& c = open.back();
            if (c.next == c.members.size()) {
                out.push_back('\n');
                out.append(2 * (open.size() - 1), ' ');
                out.push_back(c.object ? '}' : ']');
                open.pop_back();
                continue;
            }
            const auto [key, member] = c.members[c.next];
            out += c.next++ ? ",\n" : "\n";
            out.append(2 * open.size(), ' ');
            if (key) {
                out += scalar_text(Json(*key));
                out += ": ";
            }
            if (!start(*member)) return Status::fail(too_deep_error());
        }
    } catch (const std::exception& e) {
        return Status::fail(e.what());  // text that is not UTF-8
    }
    if (out.size() > limit)
        return Status::fail("the stored form would be larger than " + std::to_string(limit >> 20) + " MiB");
    return Status::ok();
}

}  // namespace

Result<std::string> stored_form_within(const Json& value, size_t limit) {
    // Counted first, so the text is made in one piece of its own size
    // instead of growing by doubling (up to twice a large document's size).
    LengthOnly length;
    if (Status s = write_stored_form(value, limit, length); !s) return Result<std::string>::fail(s.message());
    std::string out;
    out.reserve(length.size());
    if (Status s = write_stored_form(value, limit, out); !s) return Result<std::string>::fail(s.message());
    return out;
}

std::string stored_form(const Json& value) {
    Result<std::string> r = stored_form_within(value, std::string().max_size());
    if (!r) throw std::runtime_error(r.message());
    return std::move(r.value());
}

namespace {

// A stored document as read: its value, and the file's text when asked for
// (the value is then dropped once checked: the text alone goes on).
struct StoredDocument {
    std::optional<Json> value;
    std::string text;
};

StrictParse read_document_stream(const ReadPiece& read) {
    ReadRules rules;
    rules.last_member_wins = true;
    return parse_json_stream(read, rules);
}

// A compact file can be far larger in the stored form; its length is
// counted without writing it. Fails with why it does not fit.
Status fits_stored_form(const Json& value) {
    LengthOnly length;
    return write_stored_form(value, kMaxDocumentBytes, length);
}

Result<StoredDocument> read_stored(const fs::path& dir, bool as_text) {
    const fs::path path = dir / kDocument;
    const std::string too_large =
        "cannot read " + std::string(kDocument) + ": it is larger than " + std::to_string(kMaxDocumentBytes >> 20) + " MiB";
    const auto nothing = [&] {
        StoredDocument none;
        if (as_text) none.text = "null";
        else none.value = Json(nullptr);
        return none;
    };
    // What a save could never write back is not read either: the file stays
    // as it is, and the read fails so the page says so.
    StrictParse parsed;
    if (as_text) {
        FileBytes r = read_whole_file(path, kMaxDocumentBytes);
        if (r.err == ENOENT) return nothing();
        if (r.err == EFBIG) return Result<StoredDocument>::fail(too_large);
        if (r.err != 0) return Result<StoredDocument>::fail(os_error("cannot read " + std::string(kDocument), r.err));
        parsed = read_document(r.bytes);
        if (parsed.value) {
            if (!fits_stored_form(*parsed.value)) return Result<StoredDocument>::fail(too_large);
            // The page's JSON.parse reads the file's own text as the value
            // read here (a repeated member replaces the earlier one).
            StoredDocument doc;
            doc.text = std::move(r.bytes);
            return doc;
        }
    } else {
        // Parsed as it is read: the file's text is never held whole beside
        // the value it makes.
        FileReader file;
        if (int err = file.open(path, kMaxDocumentBytes); err != 0) {
            if (err == ENOENT) return nothing();
            if (err == EFBIG) return Result<StoredDocument>::fail(too_large);
            return Result<StoredDocument>::fail(os_error("cannot read " + std::string(kDocument), err));
        }
        parsed = read_document_stream([&](char* buf, size_t n) { return file.read(buf, n); });
        if (file.error() == EFBIG) return Result<StoredDocument>::fail(too_large);
        if (file.error() != 0)
            return Result<StoredDocument>::fail(os_error("cannot read " + std::string(kDocument), file.error()));
        if (parsed.value) {
            if (!fits_stored_form(*parsed.value)) return Result<StoredDocument>::fail(too_large);
            StoredDocument doc;
            doc.value = std::move(parsed.value);
            return doc;
        }
    }

    // Not a JSON document (bad syntax, invalid UTF-8, a byte-order mark):
    // keep it aside for the user, so the next save does not destroy it.
    const bool moved = ::rename(path.c_str(), (dir / kCorrupt).c_str()) == 0;
    // One too deep for us may well be the user's data: say so.
    if (parsed.too_deep)
        return Result<StoredDocument>::fail("cannot read " + std::string(kDocument) + ": " + parsed.error +
                                            (moved ? std::string("; it was moved to ") + kCorrupt : std::string()));
    return nothing();
}

}  // namespace

Result<Json> load_document(const fs::path& dir) {
    Result<StoredDocument> r = read_stored(dir, false);
    if (!r) return Result<Json>::fail(r.message());
    return std::move(*r->value);
}

Result<std::string> load_document_text(const fs::path& dir) {
    Result<StoredDocument> r = read_stored(dir, true);
    if (!r) return Result<std::string>::fail(r.message());
    return std::move(r->text);
}

namespace {

// The stored form written out as it is made, a piece at a time: the whole
// text is never held. Once a write fails it stops the writer by looking
// full (the failure itself is the write's to report).
class PieceSink {
public:
    PieceSink(const WritePiece& write, size_t limit) : write_(write), limit_(limit) { buf_.reserve(kPiece); }
    size_t size() const { return failed_ ? limit_ + 1 : written_ + buf_.size(); }
    void push_back(char c) {
        buf_.push_back(c);
        if (buf_.size() >= kPiece) flush();
    }
    void append(size_t count, char c) {
        buf_.append(count, c);
        if (buf_.size() >= kPiece) flush();
    }
    PieceSink& operator+=(std::string_view s) {
        buf_ += s;
        if (buf_.size() >= kPiece) flush();
        return *this;
    }
    bool flush() {
        if (!failed_ && !buf_.empty()) failed_ = !write_(buf_);
        written_ += buf_.size();
        buf_.clear();
        return !failed_;
    }

private:
    static constexpr size_t kPiece = size_t(1) << 20;
    const WritePiece& write_;
    size_t limit_;
    std::string buf_;
    size_t written_ = 0;
    bool failed_ = false;
};

}  // namespace

namespace {

// Writes `value` in the stored form to `file` through the temporary file
// `temporary` beside it; `value_at_fault` tells a value that can never be
// written from a refusal by the disk or the folder, which may pass.
Status write_stored_file(const fs::path& file, const std::string& temporary, const Json& value, bool& value_at_fault) {
    value_at_fault = false;
    const std::string name = file.filename().string();
    PrivateWrite how;
    how.temporary_name = temporary;  // a crash leaves at most this one file behind
    // Measured as it is written: past the bound, or with a value that cannot
    // be written, the temporary file is dropped and the file stays as it was.
    auto failed = write_private_file_from(
        file,
        [&](const WritePiece& write) {
            PieceSink out(write, kMaxDocumentBytes);
            if (Status s = write_stored_form(value, kMaxDocumentBytes, out); !s) return s;
            out.flush();
            return Status::ok();
        },
        how);
    if (!failed) return Status::ok();
    if (failed->step == WriteFailure::Step::Content) {
        value_at_fault = true;
        return Status::fail("cannot write " + name + ": " + failed->why);
    }
    if (failed->step == WriteFailure::Step::Temporary)
        return Status::fail(os_error("cannot write " + temporary, failed->err));
    return Status::fail(os_error("cannot replace " + name, failed->err));
}

// save_document, with write_stored_file's `value_at_fault`.
Status write_document(const fs::path& dir, const Json& value, bool& value_at_fault) {
    value_at_fault = false;
    if (Status s = create_private_folders(dir); !s)
        return Status::fail("cannot create folder " + dir.string() + ": " + s.message());
    return write_stored_file(dir / kDocument, kTemporary, value, value_at_fault);
}

}  // namespace

Status save_document(const fs::path& dir, const Json& value) {
    bool value_at_fault = false;
    return write_document(dir, value, value_at_fault);
}

// --- SaveRetry ------------------------------------------------------------------------------

SaveRetry::SaveRetry(RunAfter run_after, std::function<void()> landed, std::function<void()> recovered)
    : run_after_(std::move(run_after)), landed_(std::move(landed)), recovered_(std::move(recovered)) {}

void SaveRetry::refused(Json doc) {
    std::lock_guard<std::timed_mutex> lock(mutex_);
    doc_ = std::move(doc);
    ++refusals_;
    schedule_locked();
}

void SaveRetry::written() {
    bool tell = false;
    {
        std::lock_guard<std::timed_mutex> lock(mutex_);
        tell = refusals_ > 0;
        landed_locked();
    }
    if (tell) tell_landed();
}

bool SaveRetry::try_kept_locked() {
    if (!doc_) return true;
    bool value_at_fault = false;
    if (Status s = write_document(data_dir(), *doc_, value_at_fault); !s) {
        std::fprintf(stderr, "data: the kept document was refused again: %s\n", s.message().c_str());
        ++refusals_;
        return false;
    }
    landed_locked();
    return true;
}

// A document is in data.json: nothing is kept, and a recovery copy it
// came from (or that it replaced) is done with.
void SaveRetry::landed_locked() {
    doc_.reset();
    refusals_ = 0;
    pause_ = std::chrono::milliseconds(0);
    if (copy_.empty()) return;
    if (::unlink(copy_.c_str()) != 0 && errno != ENOENT)
        std::fprintf(stderr, "data: cannot remove the recovery copy %s: %s\n", copy_.c_str(),
                     system_error_text(errno).c_str());
    copy_.clear();
    recovered_untold_ = true;
}

void SaveRetry::tell_landed() {
    if (landed_) landed_();
    bool tell = false;
    {
        std::lock_guard<std::timed_mutex> lock(mutex_);
        tell = recovered_untold_ && page_loaded_;
        if (tell) recovered_untold_ = false;
    }
    if (tell && recovered_) recovered_();
}

void SaveRetry::schedule_locked() {
    if (scheduled_ || !doc_ || !run_after_) return;
    // 1 s after the first refusal, doubled with each one after it.
    auto pause = kRetryFirstPause;
    for (int i = 1; i < refusals_ && pause < kRetryLongestPause; ++i) pause *= 2;
    pause_ = std::min(pause, kRetryLongestPause);
    scheduled_ = true;
    run_after_(pause_, [this] { retry_due(); });
}

void SaveRetry::retry_due() {
    bool landed = false;
    {
        std::lock_guard<std::timed_mutex> lock(mutex_);
        scheduled_ = false;
        if (!doc_) return;
        landed = try_kept_locked();
        if (!landed) schedule_locked();
    }
    if (landed) tell_landed();
}

bool SaveRetry::flush(std::chrono::milliseconds wait) {
    std::unique_lock<std::timed_mutex> lock(mutex_, std::defer_lock);
    if (!lock.try_lock_for(wait)) return false;
    if (!doc_) return true;
    if (!try_kept_locked()) return false;
    lock.unlock();
    tell_landed();
    return true;
}

std::optional<Json> SaveRetry::kept() const {
    std::lock_guard<std::timed_mutex> lock(mutex_);
    return doc_;
}

bool SaveRetry::take_up(Json doc, fs::path copy) {
    bool landed = false;
    {
        std::lock_guard<std::timed_mutex> lock(mutex_);
        doc_ = std::move(doc);
        copy_ = std::move(copy);
        ++refusals_;
        landed = try_kept_locked();
        if (!landed) schedule_locked();
    }
    if (landed) tell_landed();
    return landed;
}

void SaveRetry::page_loaded() {
    bool tell = false;
    {
        std::lock_guard<std::timed_mutex> lock(mutex_);
        page_loaded_ = true;
        tell = recovered_untold_;
        recovered_untold_ = false;
    }
    if (tell && recovered_) recovered_();
}

namespace {

// `dir` made when missing and ready to hold what only this user may read:
// a real folder of ours, closed to everyone else.
Status private_folder_of_ours(const fs::path& dir) {
    if (Status s = make_private_folder(dir); !s) return Status::fail("cannot create folder " + dir.string() + ": " + s.message());
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        return Status::fail(dir.string() + " is not a private folder of this user");
    return Status::ok();
}

}  // namespace

Result<fs::path> SaveRetry::keep_for_next_start(const std::vector<fs::path>& copies) {
    std::unique_lock<std::timed_mutex> lock(mutex_, std::defer_lock);
    if (!lock.try_lock_for(std::chrono::milliseconds(2000)))
        return Result<fs::path>::fail("the document is being saved");
    if (!doc_) return Result<fs::path>::fail("nothing is kept");
    std::string why;
    for (const fs::path& copy : copies) {
        Status s = private_folder_of_ours(copy.parent_path());
        bool value_at_fault = false;
        if (s) s = write_stored_file(copy, copy.filename().string() + ".tmp", *doc_, value_at_fault);
        if (!s) {
            why += (why.empty() ? "" : "; ") + s.message();
            continue;
        }
        // The copy this document was taken up from, elsewhere, is older.
        if (!copy_.empty() && copy_ != copy) (void)::unlink(copy_.c_str());
        copy_ = copy;
        return copy;
    }
    return Result<fs::path>::fail(why.empty() ? "no folder to keep it in" : why);
}

std::vector<fs::path> recovery_copy_paths(const fs::path& data_dir) {
    // FNV-1a of the data folder's absolute, lexically normal path: stable
    // from one run to the next, and one name however the folder is spelled
    // ("/x//a", "/x/a/", "a" from /x).
    std::error_code ec;
    fs::path folder = fs::absolute(data_dir, ec);
    if (ec) folder = data_dir;
    folder = folder.lexically_normal();
    if (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : folder.string()) hash = (hash ^ c) * 1099511628211ull;
    char name[64];
    std::snprintf(name, sizeof name, "data-%016llx.recovery.json", static_cast<unsigned long long>(hash));
    std::vector<fs::path> out;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/')
        out.push_back(fs::path(runtime) / "DEVODUZOR" / name);
    if (fs::path cache = xdg_base_dir("XDG_CACHE_HOME", ".cache"); !cache.empty())
        out.push_back(cache / "DEVODUZOR" / name);
    return out;
}

namespace {

// Moved aside where no start reads it again, for the user to look at.
void set_aside(const fs::path& copy, const std::string& why) {
    std::string aside = copy.string();
    aside.replace(aside.size() - std::string_view(".json").size(), std::string::npos, ".unused.json");
    if (::rename(copy.c_str(), aside.c_str()) == 0)
        std::fprintf(stderr, "data: the recovery copy %s %s; it was moved to %s\n", copy.c_str(), why.c_str(),
                     aside.c_str());
    else
        std::fprintf(stderr, "data: the recovery copy %s %s, and cannot be moved aside: %s\n", copy.c_str(),
                     why.c_str(), system_error_text(errno).c_str());
}

bool newer(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// A recovery copy as found at start, before its content is looked at.
struct FoundCopy {
    enum class Kind { Missing, NotOurs, Read } kind = Kind::Missing;
    std::string why;          // NotOurs: why it is not read
    struct timespec time {};  // Read: the opened file's last write
    FileBytes bytes;          // Read: its bytes, or why they could not be read
};

// Reads `copy` only when it is what keep_for_next_start writes: a regular
// file of this user's, reached through no link, in a folder of this user's
// that no one else may write. Anything else may hold what another user or
// program put there, and is not touched.
FoundCopy find_copy(const fs::path& copy) {
    FoundCopy out;
    struct stat st {};
    if (::lstat(copy.c_str(), &st) != 0) return out;
    out.kind = FoundCopy::Kind::NotOurs;
    const uid_t me = ::geteuid();
    const int folder = ::open(copy.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const bool folder_ours =
        folder >= 0 && ::fstat(folder, &st) == 0 && st.st_uid == me && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    const int fd = folder_ours ? ::openat(folder, copy.filename().c_str(),
                                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)
                               : -1;
    const int open_err = errno;
    if (folder >= 0) ::close(folder);
    if (!folder_ours) {
        out.why = "is not in a folder of this user's that no one else may write";
        return out;
    }
    if (fd < 0) {
        out.why = open_err == ELOOP ? "is a link" : "cannot be opened: " + system_error_text(open_err);
        return out;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        out.why = "is not a regular file";
    } else if (st.st_uid != me) {
        out.why = "belongs to another user";
    } else {
        out.kind = FoundCopy::Kind::Read;
        out.time = st.st_mtim;
        out.bytes = read_open_file(fd, kMaxDocumentBytes);
    }
    ::close(fd);
    return out;
}

// Why `bytes` could not be data.json (what a save could write), or nothing.
std::optional<std::string> unfit_document(const FileBytes& bytes, std::optional<Json>& doc) {
    if (!bytes.ok()) return "cannot be read: " + system_error_text(bytes.err);
    doc = parse_document(bytes.bytes);
    if (!doc) return std::string("is not a document");
    if (!doc->is_object()) return std::string("does not hold a JSON object");
    if (Status s = fits_stored_form(*doc); !s) return "cannot be stored: " + s.message();
    return std::nullopt;
}

}  // namespace

Recovery take_up_recovery_copy(SaveRetry& retry, const std::vector<fs::path>& copies) {
    struct stat doc_st {};
    const fs::path document = data_dir() / kDocument;
    const bool has_document = ::stat(document.c_str(), &doc_st) == 0;
    if (!has_document && errno != ENOENT) {
        std::fprintf(stderr, "data: cannot examine %s (%s); a recovery copy waits for a later start\n",
                     document.c_str(), system_error_text(errno).c_str());
        return Recovery::None;
    }
    std::optional<Json> best;
    fs::path best_path;
    struct timespec best_time {};
    for (const fs::path& copy : copies) {
        FoundCopy found = find_copy(copy);
        if (found.kind == FoundCopy::Kind::Missing) continue;
        if (found.kind == FoundCopy::Kind::NotOurs) {
            std::fprintf(stderr, "data: the recovery copy %s %s; it is not loaded and is left as it is\n",
                         copy.c_str(), found.why.c_str());
            continue;
        }
        std::optional<Json> doc;
        if (auto unfit = unfit_document(found.bytes, doc)) {
            set_aside(copy, *unfit);
            continue;
        }
        found.bytes = {};
        if (has_document && !newer(found.time, doc_st.st_mtim)) {
            set_aside(copy, "is older than data.json");
            continue;
        }
        if (best && !newer(found.time, best_time)) {
            set_aside(copy, "is older than another one");
            continue;
        }
        if (best) set_aside(best_path, "is older than another one");
        best = std::move(doc);
        best_path = copy;
        best_time = found.time;
    }
    if (!best) return Recovery::None;
    std::fprintf(stderr, "data: writing the changes kept in %s at the last quit to %s\n", best_path.c_str(),
                 document.c_str());
    return retry.take_up(std::move(*best), best_path) ? Recovery::Landed : Recovery::Kept;
}

std::chrono::milliseconds SaveRetry::next_pause() const {
    std::lock_guard<std::timed_mutex> lock(mutex_);
    return scheduled_ ? pause_ : std::chrono::milliseconds(0);
}

namespace {

// The commands' shared state. `kept` is set while the last load failed and
// left something in place of data.json: the page then runs on empty lists,
// and a save would replace the user's document with them. A later load that
// reads it clears the mark. `bodies` are the note bodies the last load held
// back from the page.
struct DataState {
    std::mutex mutex;
    bool kept = false;
    NoteBodies bodies;
};

bool something_at(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

}  // namespace

void register_data_commands(CommandTable& t) {
    auto state = std::make_shared<DataState>();
    t.add("load_data", Mode::Sync, [state](Call& call) {
        const fs::path dir = data_dir();
        // A document the disk refused is newer than the file.
        SaveRetry* retry = call.app().states.try_get<SaveRetry>();
        std::optional<Json> refused = retry ? retry->kept() : std::nullopt;
        Result<Json> r = refused ? Result<Json>(std::move(*refused)) : load_document(dir);
        // Changes recovered from the last quit are in what the page gets now.
        if (retry) retry->page_loaded();
        std::lock_guard<std::mutex> lock(state->mutex);
        state->kept = !r && something_at(dir / kDocument);
        Json doc = r ? std::move(r.value()) : Json(nullptr);
        // The copies made to drag clips out live only while their clips do:
        // those left by clips gone since (or by a crash) go now, before the
        // page makes any again. A document that was not read says nothing.
        if (r) remove_orphan_drag_files(dir, clip_ids_of(doc));
        // The page gets the notes without their bodies and the clips without
        // their pictures; a failed load drops those of the one before.
        state->bodies.hold_back(doc);
        if (!r) return Outcome::error(r.message());
        std::string text;
        try {
            text = doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
        } catch (const std::exception& e) {
            return Outcome::error(std::string("cannot read ") + kDocument + ": " + e.what());
        }
        doc = Json();
        return Outcome::value_of(json_text_value(std::move(text)));
    });
    t.add("load_note", Mode::Sync, [state](Call& call) {
        const std::string ref = call.text("ref");
        std::lock_guard<std::mutex> lock(state->mutex);
        const std::string* body = state->bodies.find(ref);
        if (!body) return Outcome::error("this note's body is not known: the data were loaded again");
        return Outcome::value_of(Json(*body));
    });
    t.add("load_clip_picture", Mode::Sync, [state](Call& call) {
        const std::string ref = call.text("ref");
        std::lock_guard<std::mutex> lock(state->mutex);
        const std::string* picture = state->bodies.find(Held::ClipPicture, ref);
        if (!picture) return Outcome::error("this clip's picture is not known: the data were loaded again");
        return Outcome::value_of(Json(*picture));
    });
    t.add("save_data", Mode::Sync, [state](Call& call) {
        Json data = call.take("data");  // the page's document is large: moved, not copied
        std::lock_guard<std::mutex> lock(state->mutex);
        if (state->kept)
            return Outcome::error(std::string("cannot write ") + kDocument +
                                  ": the stored one could not be read, so it is kept as it is");
        // Notes and clips sent by reference are written with the body or
        // picture they were loaded with, lent to `data`: they come back
        // whatever happens.
        struct GiveBack {
            NoteBodies& bodies;
            Json& data;
            ~GiveBack() { bodies.take_back(data); }
        } give_back{state->bodies, data};
        if (Status s = state->bodies.put_back(data); !s)
            return Outcome::error(std::string("cannot write ") + kDocument + ": " + s.message());
        const fs::path dir = data_dir();
        bool value_at_fault = false;
        Status s = write_document(dir, data, value_at_fault);
        SaveRetry* retry = call.app().states.try_get<SaveRetry>();
        if (!s) {
            // Kept whole: the bodies lent to `data` go back to the page's references.
            if (retry && !value_at_fault) retry->refused(data);
            return Outcome::error(s.message());
        }
        if (retry) retry->written();
        // Clips deleted or cleared take their drag copies with them.
        remove_orphan_drag_files(dir, clip_ids_of(data));
        return Outcome::null();
    });
}

}  // namespace dz
