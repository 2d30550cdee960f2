/*
 * Registers the Files-tab and drag commands. Each handler reads its arguments from the Call, calls
 * one helper, and turns a failed Result or Status into an error outcome carrying its message.
 * Every command is Sync except start_native_drag.
 */
#include "files/files_commands.h"

#include "core/data_dir.h"
#include "core/path_argument.h"
#include "files/drag_file.h"
#include "files/file_info.h"
#include "files/image_preview.h"
#include "files/item_edits.h"
#include "files/native_drag.h"
#include "platform/file_opener.h"

#include <sys/stat.h>

namespace dz {
namespace {

// The path counts as existing only when existing_paths answers a non-empty list for it.
bool exists_now(const std::string& path) { return !existing_paths({path}).empty(); }

}  // namespace

void register_files_commands(CommandTable& t) {
    t.add("inspect_files", Mode::Sync, [](Call& call) {
        Json out = Json::array();
        for (const auto& info : inspect_files(call.texts("paths"))) out.push_back(file_info_to_json(info));
        return Outcome::value_of(std::move(out));
    });
    t.add("read_file_image_preview", Mode::Sync, [](Call& call) {
        auto preview = read_file_image_preview(call.text("path"));
        if (!preview) return Outcome::error(preview.message());
        // A failed read is an error. A successful read with no preview answers null.
        return *preview ? Outcome::value_of(Json(**preview)) : Outcome::null();
    });
    t.add("rename_path", Mode::Sync, [](Call& call) {
        const std::string path = call.text("path");
        auto renamed = rename_item(path, call.text("name"));
        if (!renamed) return Outcome::error(renamed.message());
        return Outcome::value_of(Json(*renamed));
    });
    t.add("duplicate_path", Mode::Sync, [](Call& call) {
        auto copy = duplicate_item(call.text("path"));
        if (!copy) return Outcome::error(copy.message());
        return Outcome::value_of(Json(*copy));
    });
    t.add("open_path", Mode::Sync, [](Call& call) {
        const std::string path = path_argument(call);
        // Existence is checked first, so an item that has vanished gets its own message instead of
        // the opener's.
        if (!exists_now(path)) return Outcome::error("O item não existe mais");
        if (!call.app().states.get<FileOpener>().open(path)) return Outcome::error("Não foi possível abrir o item");
        return Outcome::null();
    });
    t.add("reveal_path", Mode::Sync, [](Call& call) {
        const std::string path = path_argument(call);
        if (!exists_now(path)) return Outcome::error("O item não existe mais");
        Status s = call.app().states.get<FileOpener>().reveal(path);
        if (!s) return Outcome::error(s.message());
        return Outcome::null();
    });
    t.add("prepare_drag_file", Mode::Sync, [](Call& call) {
        const std::string kind = call.text("kind");
        const uint64_t id = call.unsigned_int("id");
        auto written = prepare_drag_file(data_dir(), kind, id, call.text("content"));
        if (!written) return Outcome::error(written.message());
        // The page receives the written file's full path as a string.
        return Outcome::value_of(Json(written->string()));
    });
    // The only Async command; its handler's Status becomes the outcome.
    t.add("start_native_drag", Mode::Async, [](Call& call) {
        Status s = run_file_drag_out(call.app(), call.texts("paths"));
        if (!s) return Outcome::error(s.message());
        return Outcome::null();
    });
}

}  // namespace dz
