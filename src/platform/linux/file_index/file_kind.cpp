/*
 * Turns a file name into its lower-cased extension, then into the launcher's kind word and a yes
 * or no on reading its contents as text. Each test is a linear search of a fixed list of
 * lower-case extensions, tried in the order written, so an extension found in no list gets an
 * empty kind.
 */
#include "platform/linux/file_index/file_kind.h"

#include <algorithm>
#include <array>

namespace dz::file_index {

namespace {

// Exact byte comparison, so callers pass the extension already lower-cased by extension_of.
bool in(std::string_view ext, std::initializer_list<std::string_view> list) {
    return std::find(list.begin(), list.end(), ext) != list.end();
}

}  // namespace

std::string extension_of(std::string_view name) {
    size_t dot = name.rfind('.');
    // dot == 0 keeps a hidden name such as ".profile" from counting as an extension; "notes."
    // gives an empty one, as nothing follows its dot.
    if (dot == std::string_view::npos || dot == 0) return {};
    std::string ext(name.substr(dot + 1));
    // Only ASCII A to Z is lowered: "IMG.JPG" gives "jpg", while the bytes of other UTF-8
    // characters pass unchanged.
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return ext;
}

std::string kind_of(bool is_dir, std::string_view ext) {
    if (is_dir) return "folder";
    if (ext.empty()) return {};
    if (in(ext, {"png", "jpg", "jpeg", "jfif", "gif", "bmp", "webp", "avif", "svg", "ico", "heic", "heif", "tif",
                 "tiff", "raw", "cr2", "nef", "xcf", "psd"}))
        return "picture";
    if (in(ext, {"mp3", "flac", "ogg", "oga", "opus", "wav", "m4a", "aac", "wma", "aiff", "mid", "midi"}))
        return "music";
    if (in(ext, {"mp4", "mkv", "webm", "avi", "mov", "wmv", "m4v", "mpg", "mpeg", "ogv", "3gp"})) return "video";
    if (in(ext, {"eml", "msg", "mbox", "emlx"})) return "email";
    if (in(ext, {"one", "note", "enex", "rnote", "xopp", "zim"})) return "note";
    if (in(ext, {"pdf", "doc", "docx", "odt", "rtf", "txt", "md", "markdown", "tex", "epub", "xls", "xlsx", "ods",
                 "csv", "tsv", "ppt", "pptx", "odp", "odg", "pages", "numbers", "key"}))
        return "document";
    return {};
}

bool is_text_extension(std::string_view ext) {
    return in(ext, {"txt", "md", "markdown", "json", "jsonc", "xml", "html", "htm", "css", "scss", "js", "mjs",
                    "ts", "tsx", "jsx", "rs", "toml", "yaml", "yml", "ini", "cfg", "conf", "log", "csv", "tsv",
                    "sql", "py", "java", "c", "h", "cpp", "hpp", "cs", "go", "rb", "php", "sh", "vue", "svelte",
                    "kt", "swift", "lua", "srt", "tex", "rtf", "org", "rst", "eml", "note"});
}

}  // namespace dz::file_index
