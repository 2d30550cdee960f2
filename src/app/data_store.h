#pragma once
// The morvek page's own document, data.json in the data folder. The native
// side stores whatever JSON value the page gives and never looks inside.

#include "util/json.h"
#include "util/status.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace dz {

class CommandTable;

// load_data, save_data.
void register_data_commands(CommandTable& t);

// data_dir() joined with data.json.
std::filesystem::path data_file_path();

// The bytes of a stored document as a JSON value; none when they are not
// exactly one well-formed JSON value in valid UTF-8 (a byte-order mark,
// trailing text and a repeated member all count as not JSON).
std::optional<Json> parse_document(std::string_view bytes);

// The stored form: two spaces per level, the members of every object in
// ascending byte order of their names, no newline at the end.
std::string stored_form(const Json& value);

// Reads `dir`/data.json: null when there is none; a file that is not a JSON
// document is moved to data.corrupt.json (replacing an older one) and reads
// as null; any other read failure is a one-line error text.
Result<Json> load_document(const std::filesystem::path& dir);

// Writes `value` in the stored form to `dir`/data.json: creates `dir` when
// missing, writes data.json.tmp, flushes it to disk and renames it over
// data.json, so a crash at any moment leaves the old or the new document.
Status save_document(const std::filesystem::path& dir, const Json& value);

}  // namespace dz
