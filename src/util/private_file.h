#pragma once
// The one way the program reads and writes its own files: private folders (0700) and
// whole-file replacement through a temporary file (0600) in the same folder,
// flushed to disk and renamed into place, so a reader or a crash sees the old
// file or the new one, never a mix. Errors are the system's one-line text.

#include "util/status.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace dz {

// The whole of the regular file at `path`, or the errno of the failure. A
// folder fails with EISDIR and any other kind of file (a pipe, a device)
// with EINVAL, without waiting for it. A file of more than `max_bytes`
// fails with EFBIG before more than that is read.
struct FileBytes {
    std::string bytes;
    int err = 0;
    bool ok() const { return err == 0; }
};
FileBytes read_whole_file(const std::filesystem::path& path, size_t max_bytes = SIZE_MAX);
// The same, from a file the caller opened (and may have examined first); the
// read goes on from where `fd` stands, and `fd` stays open.
FileBytes read_open_file(int fd, size_t max_bytes = SIZE_MAX);

// A regular file read in pieces, with read_whole_file's checks: open()
// gives 0 or the errno (EISDIR, EINVAL, EFBIG as above); read() fills up to
// `n` bytes and gives how many, 0 at the end, or -1 with error() set (EFBIG
// when the file grew past `max_bytes` while it was read).
class FileReader {
public:
    FileReader() = default;
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;
    ~FileReader();
    int open(const std::filesystem::path& path, size_t max_bytes = SIZE_MAX);
    std::ptrdiff_t read(char* buf, size_t n);
    int error() const { return err_; }

private:
    int fd_ = -1;
    int err_ = 0;
    size_t left_ = 0;  // bytes that may still be read
};

// The system's message for errno `err` in the form "<message> (os error N)".
std::string system_error_text(int err);

// Creates `dir` and every missing folder above it, each new one 0700; an
// existing folder is left as it is, and an empty path asks for nothing.
// Fails with the system's text (a file in the way: "... (os error 20)").
Status create_private_folders(const std::filesystem::path& dir);

// create_private_folders, and a folder of ours already there that others
// may enter (made before we kept everything private) is made 0700.
Status make_private_folder(const std::filesystem::path& dir);

// Removes what a write cut short (a kill mid-save) left in `dir`: the
// temporary files named as write_private_file names them for each of
// `targets`, "." + target + "." + six characters. Folders are left alone.
void remove_stale_temporaries(const std::filesystem::path& dir, std::initializer_list<std::string_view> targets);

// Renames `from` to `to` unless something exists at `to` in any form (a
// folder, even an empty one, a file, a dangling link): nothing is ever
// replaced. 0, or the errno (EEXIST when something is in the way).
int move_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

struct PrivateWrite {
    // A fixed name for the temporary file beside the target. Whatever is
    // under that name (a link, a pipe, a hard link to another file) is
    // removed and a fresh file created, so nothing else is ever written.
    // Empty: a fresh unique name for each write.
    std::string temporary_name;
    // Refuse a target that exists but that we may not write (a read-only
    // file), as writing it in place would be: the user's protection holds.
    bool refuse_read_only = false;
    // Put the file in place only when nothing exists at the target: a file
    // that another process put there meanwhile is kept, and the write fails
    // with EEXIST at the Replace step.
    bool keep_existing = false;
};

// Where a write failed and the system's error number.
struct WriteFailure {
    // examining the target, writing the temporary file, putting it in place,
    // the content given to write_private_file_from
    enum class Step { Target, Temporary, Replace, Content };
    Step step;
    int err;
    std::string why = {};  // the Content step's failure
    std::string text() const { return step == Step::Content ? why : system_error_text(err); }
};

// Replaces `path` with `bytes` as described at the top. The folder must
// exist. On failure the target is untouched and no temporary file is left.
std::optional<WriteFailure> write_private_file_detailed(const std::filesystem::path& path, std::string_view bytes,
                                                        const PrivateWrite& how = {});

// The same, with the bytes given piece by piece by `fill`, which calls
// `write` for each piece (false when writing failed) and so never needs the
// whole text at once. A failure `fill` returns abandons the write: the
// temporary file is removed, the target stays as it was, and the failure
// is step Content with that text.
using WritePiece = std::function<bool(std::string_view)>;
std::optional<WriteFailure> write_private_file_from(const std::filesystem::path& path,
                                                    const std::function<Status(const WritePiece& write)>& fill,
                                                    const PrivateWrite& how = {});

// The same, failing with the system's text.
Status write_private_file(const std::filesystem::path& path, std::string_view bytes, const PrivateWrite& how = {});

}  // namespace dz
