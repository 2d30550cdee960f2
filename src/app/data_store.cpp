#include "app/data_store.h"

#include "core/data_dir.h"
#include "core/dispatcher.h"
#include "util/private_file.h"

#include <cerrno>
#include <cstdio>

namespace dz {
namespace fs = std::filesystem;
namespace {

constexpr const char* kDocument = "data.json";
constexpr const char* kTemporary = "data.json.tmp";
constexpr const char* kCorrupt = "data.corrupt.json";

std::string os_error(const std::string& what, int err) { return what + ": " + system_error_text(err); }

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
    FileBytes r = read_whole_file(path);
    if (r.err == ENOENT) return Json(nullptr);
    if (r.err != 0) return Result<Json>::fail(os_error("cannot read " + std::string(kDocument), r.err));

    if (auto value = parse_document(r.bytes)) return std::move(*value);

    // Not a JSON document (bad syntax, invalid UTF-8, a byte-order mark):
    // keep it aside for the user, so the next save does not destroy it.
    (void)::rename(path.c_str(), (dir / kCorrupt).c_str());
    return Json(nullptr);
}

Status save_document(const fs::path& dir, const Json& value) {
    if (Status s = create_private_folders(dir); !s)
        return Status::fail("cannot create folder " + dir.string() + ": " + s.message());

    std::string text;
    try {
        text = stored_form(value);
    } catch (const std::exception& e) {
        return Status::fail(std::string("cannot write ") + kDocument + ": " + e.what());
    }

    PrivateWrite how;
    how.temporary_name = kTemporary;  // a crash leaves at most this one file behind
    auto failed = write_private_file_detailed(dir / kDocument, text, how);
    if (!failed) return Status::ok();
    if (failed->step == WriteFailure::Step::Temporary)
        return Status::fail(os_error(std::string("cannot write ") + kTemporary, failed->err));
    return Status::fail(os_error(std::string("cannot replace ") + kDocument, failed->err));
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
