#pragma once
// The morvek page's own document, data.json in the data folder. The native
// side stores whatever JSON value the page gives; it looks inside only to
// hold the note bodies and clip pictures back from the page (see
// note_bodies.h).

#include "util/json.h"
#include "util/status.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dz {

class CommandTable;

// load_data, load_note, load_clip_picture, save_data. load_data sends the
// notes without their bodies and the clips without their pictures,
// load_note and load_clip_picture send one by reference, and save_data
// writes a note or clip sent by reference with what it was loaded with. After a load_data that failed and left something in
// place of data.json (a file it may not read, one too large to be saved
// again), save_data refuses until a load reads the document: the page,
// started empty, never replaces the user's data. A save the disk refused (a
// full disk, a folder it may not write) goes to the SaveRetry in the
// registry, when there is one, and load_data then sends that document
// instead of the older file. A load that reads the document and every save
// that writes one remove the drag copies of clips it does not hold (see
// drag_file.h).
void register_data_commands(CommandTable& t);

// data_dir() joined with data.json.
std::filesystem::path data_file_path();

// The most a save writes: the indented form of a deeply nested value grows
// far beyond the value itself, and nothing the page keeps comes near this.
inline constexpr size_t kMaxDocumentBytes = 64u * 1024 * 1024;

// The bytes of a stored document read as the page's JSON.parse reads them: a
// repeated member replaces the earlier one. Not a document: anything but one
// well-formed JSON value in valid UTF-8 (a byte-order mark, trailing text, a
// NUL byte) or one nested more than kMaxJsonDepth deep.
StrictParse read_document(std::string_view bytes);
std::optional<Json> parse_document(std::string_view bytes);

// The stored form: two spaces per level, the members of every object in
// ascending byte order of their names, no newline at the end. Written
// without recursion; fails when the value nests more than kMaxJsonDepth deep,
// holds text that is not UTF-8, or its form would pass `limit` bytes.
Result<std::string> stored_form_within(const Json& value, size_t limit);
std::string stored_form(const Json& value);  // no limit; throws where the above fails

// Reads `dir`/data.json: null when there is none; a file that is not a JSON
// document is moved to data.corrupt.json (replacing an older one) and reads
// as null, except one nested too deep, which is moved the same way and fails
// the read so the page says it could not read its data; a document that
// save_document could not write back (more than kMaxDocumentBytes on disk or
// in the stored form) fails the read and is left where it is, unread past
// that size; any other read failure is a one-line error text.
Result<Json> load_document(const std::filesystem::path& dir);

// load_document as JSON text: the file's own text when it is a
// document, "null" where the above reads null; the same failures.
Result<std::string> load_document_text(const std::filesystem::path& dir);

// Writes `value` in the stored form to `dir`/data.json: creates `dir` when
// missing, writes data.json.tmp, flushes it to disk and renames it over
// data.json, so a crash at any moment leaves the old or the new document. A
// value whose stored form fails (see stored_form_within, with
// kMaxDocumentBytes) writes nothing.
Status save_document(const std::filesystem::path& dir, const Json& value);

// A document the disk refused, kept whole (note bodies and clip pictures in
// it) and written again to data_dir() until it lands. The first retry comes
// kRetryFirstPause after the refusal, and each refused one doubles the
// pause, up to kRetryLongestPause. A newer document takes the kept one's
// place; any document that lands ends the retries. Used from the thread
// the data commands run on, except flush and keep_for_next_start, which
// any thread may call.
//
// What is still refused when the program quits goes to a recovery copy off
// the data folder's disk (keep_for_next_start), which the next start takes
// up (take_up_recovery_copy).
class SaveRetry {
public:
    // Runs `fn` once `delay` has passed, on the thread the data commands run on.
    using RunAfter = std::function<void(std::chrono::milliseconds delay, std::function<void()> fn)>;
    static constexpr std::chrono::milliseconds kRetryFirstPause{1000};
    static constexpr std::chrono::milliseconds kRetryLongestPause{30000};

    // `landed` is told each time a document lands after one was refused;
    // `recovered` once a recovery copy's document (or a newer one) has landed
    // and the copy is gone, as soon as the page has loaded (see page_loaded).
    SaveRetry(RunAfter run_after, std::function<void()> landed, std::function<void()> recovered = {});

    // A save of `doc` was refused by the disk: keep it and try again later.
    void refused(Json doc);
    // A document was written: nothing is kept any longer.
    void written();
    // One more try of the kept document, now. True when nothing is left
    // kept; false too when another thread holds the store for longer than
    // `wait` (a save under way).
    bool flush(std::chrono::milliseconds wait = std::chrono::milliseconds(2000));
    // A copy of the kept document, if any.
    std::optional<Json> kept() const;

    // `doc` was read from the recovery copy at `copy`: it is kept as a
    // refused save and tried now, then retried as any other. Once a document
    // lands the copy is removed. True when it landed now.
    bool take_up(Json doc, std::filesystem::path copy);
    // The page has loaded its document: a recovery that landed before it
    // could hear of it is told now.
    void page_loaded();
    // After a flush that failed at quit: the kept document written to the
    // first of `copies` (see recovery_copy_paths) that takes it, with the
    // same private, atomic write as data.json; a recovery copy it came from
    // elsewhere is removed. The path written, or why none could be.
    Result<std::filesystem::path> keep_for_next_start(const std::vector<std::filesystem::path>& copies);
    // The pause before the next retry; zero when none is due.
    std::chrono::milliseconds next_pause() const;

private:
    bool try_kept_locked();
    void landed_locked();
    void tell_landed();
    void schedule_locked();
    void retry_due();

    RunAfter run_after_;
    std::function<void()> landed_;
    std::function<void()> recovered_;
    mutable std::timed_mutex mutex_;
    std::optional<Json> doc_;
    int refusals_ = 0;  // since the last document that landed
    bool scheduled_ = false;
    std::chrono::milliseconds pause_{0};
    std::filesystem::path copy_;  // the recovery copy the kept document came from
    bool recovered_untold_ = false;
    bool page_loaded_ = false;
};

// Where a document the disk still refused at quit waits for the next start,
// in the order they are tried: the folder DEVODUZOR in the session's
// runtime folder ($XDG_RUNTIME_DIR), then in the cache folder
// ($XDG_CACHE_HOME, ~/.cache). Each data folder has a copy of its own,
// named after a hash of its absolute, lexically normal path.
std::vector<std::filesystem::path> recovery_copy_paths(const std::filesystem::path& data_dir);

// At start, before the page loads: among `copies`, a recovery copy newer
// than data_dir()/data.json (or with no data.json at all) is handed to
// `retry` (take_up); when two are, the newer. Only what keep_for_next_start
// could have written is read: a regular file of this user's, opened without
// following a link, in a folder of this user's that no one else may write;
// anything else is left as it is and never loaded. A copy of ours that
// data.json could not hold (not a JSON object, or past kMaxDocumentBytes in
// the stored form) or that is not newer is moved aside to
// <name>.unused.json (replacing an older one) and never read again. While
// data.json cannot be examined (other than being missing) every copy is
// left as it is. Each case is said on stderr.
enum class Recovery { None, Landed, Kept };
Recovery take_up_recovery_copy(SaveRetry& retry, const std::vector<std::filesystem::path>& copies);

}  // namespace dz
