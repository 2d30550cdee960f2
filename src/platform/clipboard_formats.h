#pragma once
// The X clipboard's formats (targets) as the clipboard access uses them, and
// the conversions between their bytes and our content.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dz {

// File lists: what file managers put on the clipboard, the first one present wins.
inline constexpr std::array<std::string_view, 2> kFileListTargets{"x-special/gnome-copied-files", "text/uri-list"};
// Text: Unicode first; STRING is Latin-1.
inline constexpr std::array<std::string_view, 5> kTextTargets{"UTF8_STRING", "text/plain;charset=utf-8", "STRING",
                                                              "TEXT", "text/plain"};
// Images: PNG first, then whatever else the image loader reads.
inline constexpr std::string_view kPngTarget = "image/png";
// Password managers mark a secret copy with this target holding "secret".
inline constexpr std::string_view kExclusionTarget = "x-kde-passwordManagerHint";
inline constexpr std::string_view kExclusionValue = "secret";

enum class ClipFormat { Files, Text, Image, Exclusion, Other };

// Which of our contents a target carries. `image_types` are the MIME types the
// image loader can read besides PNG.
ClipFormat clip_format_of(std::string_view target, const std::vector<std::string>& image_types = {});

// Whether the exclusion target's value marks the content as secret.
bool exclusion_value_is_secret(std::string_view value);

// Text from a text target's bytes: cut at the first NUL, STRING read as
// Latin-1, everything else as UTF-8 with each invalid sequence read as U+FFFD.
std::string text_from_target(std::string_view target, std::string_view bytes);

// `bytes` with every invalid UTF-8 sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

// The local path of a file: URI (empty host or "localhost", percent-escapes
// decoded); none for any other URI, a relative path or an escaped NUL.
std::optional<std::string> file_uri_to_path(std::string_view uri);

// A file: URI for an absolute path, every byte outside the unreserved set and
// "/" percent-escaped.
std::string path_to_file_uri(std::string_view path);

// The local paths of a text/uri-list (comments and other URIs skipped; lines
// end in CRLF or LF).
std::vector<std::string> paths_from_uri_list(std::string_view bytes);
// The local paths of x-special/gnome-copied-files: "copy" or "cut", then one
// URI a line.
std::vector<std::string> paths_from_gnome_copied_files(std::string_view bytes);
// The paths of a file-list target's bytes, by target.
std::vector<std::string> paths_from_file_target(std::string_view target, std::string_view bytes);

// What a copy of `paths` offers under each file-list target.
std::string uri_list_for(const std::vector<std::string>& paths);
std::string gnome_copied_files_for(const std::vector<std::string>& paths);

}  // namespace dz
