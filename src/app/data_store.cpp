#include "app/data_store.h"

#include "app/command_registry.h"
#include "app/data_dir.h"
#include "app/dispatcher.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dz {
namespace fs = std::filesystem;
namespace {

constexpr const char* kDocument = "data.json";
constexpr const char* kTemporary = "data.json.tmp";
constexpr const char* kCorrupt = "data.corrupt.json";

std::string os_error(const std::string& what, int err) { return what + ": " + std::strerror(err); }

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    int release() {
        int f = fd_;
        fd_ = -1;
        return f;
    }

private:
    int fd_;
};

// The whole file, or errno.
struct ReadOutcome {
    std::string bytes;
    int err = 0;
};

ReadOutcome read_whole(const fs::path& path) {
    ReadOutcome out;
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        out.err = errno;
        return out;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        out.bytes.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            out.err = errno;  // EISDIR for a folder in place of the file
            out.bytes.clear();
            return out;
        }
        out.bytes.append(buf, static_cast<size_t>(n));
    }
    return out;
}

bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Makes the rename itself durable; a file system that cannot sync a folder
// loses nothing by it, so failures are ignored.
void sync_folder(const fs::path& dir) {
    Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0) (void)::fsync(fd.get());
}

}  // namespace

fs::path data_file_path() { return data_dir() / kDocument; }

std::optional<Json> parse_document(std::string_view bytes) {
    StrictParse p = parse_strict(bytes);
    return std::move(p.value);
}

std::string stored_form(const Json& value) {
    // The std::map behind nlohmann::json orders members by their bytes.
    nlohmann::json sorted = value;
    return sorted.dump(2, ' ', false, nlohmann::json::error_handler_t::strict);
}

Result<Json> load_document(const fs::path& dir) {
    const fs::path path = dir / kDocument;
    ReadOutcome r = read_whole(path);
    if (r.err == ENOENT) return Json(nullptr);
    if (r.err != 0) return Result<Json>::fail(os_error("cannot read " + std::string(kDocument), r.err));

    if (auto value = parse_document(r.bytes)) return std::move(*value);

    // Not a JSON document (bad syntax, invalid UTF-8, a byte-order mark):
    // keep it aside for the user, so the next save does not destroy it.
    (void)::rename(path.c_str(), (dir / kCorrupt).c_str());
    return Json(nullptr);
}

Status save_document(const fs::path& dir, const Json& value) {
    if (Status s = make_private_dirs(dir); !s) return s;

    std::string text;
    try {
        text = stored_form(value);
    } catch (const std::exception& e) {
        return Status::fail(std::string("cannot write ") + kDocument + ": " + e.what());
    }

    const fs::path tmp = dir / kTemporary;
    Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0) return Status::fail(os_error("cannot write " + std::string(kTemporary), errno));
    if (!write_all(fd.get(), text)) return Status::fail(os_error("cannot write " + std::string(kTemporary), errno));
    if (::fsync(fd.get()) != 0) return Status::fail(os_error("cannot write " + std::string(kTemporary), errno));
    if (::close(fd.release()) != 0) return Status::fail(os_error("cannot write " + std::string(kTemporary), errno));

    if (::rename(tmp.c_str(), (dir / kDocument).c_str()) != 0)
        return Status::fail(os_error("cannot replace " + std::string(kDocument), errno));
    sync_folder(dir);
    return Status::ok();
}

void register_data_commands(CommandTable& t) {
    t.add("load_data", Mode::Sync, [](Call&) {
        Result<Json> r = load_document(data_dir());
        if (!r) return Outcome::error(r.message());
        return Outcome::value_of(std::move(r.value()));
    });
    t.add("save_data", Mode::Sync, [](Call& call) {
        Json data = call.any("data");
        Status s = save_document(data_dir(), data);
        if (!s) return Outcome::error(s.message());
        return Outcome::null();
    });
}

}  // namespace dz
