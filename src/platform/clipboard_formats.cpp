/*
 * Converts between the X clipboard targets' raw bytes and the program's content: it sorts a target
 * name into a content kind, turns text-target bytes into valid UTF-8, turns file-list bytes into
 * local paths, and turns paths back into file-list bytes. Reading goes from text_from_target or
 * paths_from_file_target, which both cut the bytes at the first NUL, down to to_valid_utf8 or
 * file_uri_to_path. Writing goes from uri_list_for or gnome_copied_files_for through
 * path_to_file_uri. No function keeps state.
 */
#include "platform/clipboard_formats.h"

#include <algorithm>

namespace dz {

namespace {

// Picks the 1 to 4 byte UTF-8 form by the size of the code point, e.g. U+00E9 gives 0xC3 0xA9 and
// U+FFFD gives 0xEF 0xBF 0xBD; callers here pass only values up to 0xFFFD.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Only the characters of s are lowered, so prefix must already be lowercase ASCII, as both
// callers' literals are.
bool starts_with_ci(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char a = s[i];
        if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
        if (a != prefix[i]) return false;
    }
    return true;
}

// Splits at each LF and drops one trailing CR per line; a final LF adds no empty line, but blank
// lines in the middle come back as empty views into bytes.
std::vector<std::string_view> lines_of(std::string_view bytes) {
    std::vector<std::string_view> out;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string_view::npos) end = bytes.size();
        std::string_view line = bytes.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back(line);
        start = end + 1;
    }
    return out;
}

}  // namespace

// The checks run in a fixed order, so a target found in several sets takes the first match: file
// lists, then text, then PNG, then the caller's image types, then the exclusion target.
ClipFormat clip_format_of(std::string_view target, const std::vector<std::string>& image_types) {
    if (std::find(kFileListTargets.begin(), kFileListTargets.end(), target) != kFileListTargets.end())
        return ClipFormat::Files;
    if (std::find(kTextTargets.begin(), kTextTargets.end(), target) != kTextTargets.end()) return ClipFormat::Text;
    if (target == kPngTarget) return ClipFormat::Image;
    if (std::find(image_types.begin(), image_types.end(), target) != image_types.end()) return ClipFormat::Image;
    if (target == kExclusionTarget) return ClipFormat::Exclusion;
    return ClipFormat::Other;
}

bool exclusion_value_is_secret(std::string_view value) {
    // Some writers end the value with a newline or a NUL.
    while (!value.empty() && (value.back() == '\0' || value.back() == '\n' || value.back() == '\r'))
        value.remove_suffix(1);
    return value == kExclusionValue;
}

std::string to_valid_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        auto b0 = static_cast<unsigned char>(s[i]);
        if (b0 < 0x80) {
            out.push_back(char(b0));
            ++i;
            continue;
        }
        size_t len = 0;
        char32_t c = 0;
        char32_t min = 0;
        // Lead bytes 0x80 to 0xC1 and above 0xF4 leave len at 0 and so become U+FFFD.
        if (b0 >= 0xC2 && b0 <= 0xDF) { len = 2; c = b0 & 0x1F; min = 0x80; }
        else if (b0 >= 0xE0 && b0 <= 0xEF) { len = 3; c = b0 & 0x0F; min = 0x800; }
        else if (b0 >= 0xF0 && b0 <= 0xF4) { len = 4; c = b0 & 0x07; min = 0x10000; }
        bool good = len > 0 && i + len <= s.size();
        for (size_t k = 1; good && k < len; ++k) {
            auto b = static_cast<unsigned char>(s[i + k]);
            if ((b & 0xC0) != 0x80) good = false;
            else c = (c << 6) | (b & 0x3F);
        }
        // Rejects overlong forms, code points past U+10FFFF and surrogates; e.g. E0 80 80 decodes
        // to 0, which is below min 0x800.
        if (good && (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) good = false;
        if (good) {
            out.append(s.substr(i, len));
            i += len;
        } else {
            // Only the lead byte is consumed, so the bytes after it are examined again on their
            // own; a bad lead byte followed by ASCII yields U+FFFD and then that ASCII character.
            append_utf8(out, 0xFFFD);
            ++i;
        }
    }
    return out;
}

std::string text_from_target(std::string_view target, std::string_view bytes) {
    size_t nul = bytes.find('\0');
    if (nul != std::string_view::npos) bytes = bytes.substr(0, nul);
    if (target == "STRING") {
        std::string out;
        out.reserve(bytes.size());
        // Latin-1 bytes equal their code points, so byte 0xE9 becomes C3 A9.
        for (char ch : bytes) append_utf8(out, static_cast<unsigned char>(ch));
        return out;
    }
    return to_valid_utf8(bytes);
}

std::optional<std::string> file_uri_to_path(std::string_view uri) {
    if (!starts_with_ci(uri, "file:")) return std::nullopt;
    std::string_view rest = uri.substr(5);
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        size_t slash = rest.find('/');
        if (slash == std::string_view::npos) return std::nullopt;
        std::string_view host = rest.substr(0, slash);
        if (!host.empty() && !(host.size() == 9 && starts_with_ci(host, "localhost"))) return std::nullopt;
        rest.remove_prefix(slash);
    }
    if (rest.empty() || rest[0] != '/') return std::nullopt;
    // A query or fragment is not part of a local path.
    size_t end = rest.find_first_of("?#");
    if (end != std::string_view::npos) rest = rest.substr(0, end);
    std::string out;
    out.reserve(rest.size());
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            out.push_back(rest[i]);
            continue;
        }
        // A percent sign needs two characters after it: "/a%4" fails, while "/a%41" gives "/aA".
        if (i + 2 >= rest.size()) return std::nullopt;
        int hi = hex_value(rest[i + 1]);
        int lo = hex_value(rest[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        char c = char(hi * 16 + lo);
        if (c == '\0') return std::nullopt;
        out.push_back(c);
        i += 2;
    }
    return out;
}

std::string path_to_file_uri(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "file://";
    for (char ch : path) {
        auto c = static_cast<unsigned char>(ch);
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '_' || c == '.' || c == '~' || c == '/';
        if (plain) {
            out.push_back(char(c));
        } else {
            out.push_back('%');
            // Uppercase hex for each nibble, e.g. a space (0x20) becomes %20 and 0xE9 becomes %E9;
            // file_uri_to_path decodes these back.
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

std::vector<std::string> paths_from_uri_list(std::string_view bytes) {
    std::vector<std::string> out;
    for (std::string_view line : lines_of(bytes)) {
        if (line.empty() || line[0] == '#') continue;
        // URIs that give no local path are skipped, and the rest of the list is still read.
        if (auto p = file_uri_to_path(line)) out.push_back(std::move(*p));
    }
    return out;
}

std::vector<std::string> paths_from_gnome_copied_files(std::string_view bytes) {
    std::vector<std::string> out;
    auto lines = lines_of(bytes);
    for (size_t i = 0; i < lines.size(); ++i) {
        // The copy or cut word is skipped only on the first line, and a first line that is a URI
        // is still read as one.
        if (i == 0 && (lines[i] == "copy" || lines[i] == "cut")) continue;
        if (lines[i].empty()) continue;
        if (auto p = file_uri_to_path(lines[i])) out.push_back(std::move(*p));
    }
    return out;
}

std::vector<std::string> paths_from_file_target(std::string_view target, std::string_view bytes) {
    size_t nul = bytes.find('\0');
    if (nul != std::string_view::npos) bytes = bytes.substr(0, nul);
    if (target == "x-special/gnome-copied-files") return paths_from_gnome_copied_files(bytes);
    return paths_from_uri_list(bytes);
}

std::string uri_list_for(const std::vector<std::string>& paths) {
    std::string out;
    // Every URI, the last one included, ends in CRLF; no paths give an empty string.
    for (const auto& p : paths) out += path_to_file_uri(p) + "\r\n";
    return out;
}

std::string gnome_copied_files_for(const std::vector<std::string>& paths) {
    // Always writes copy, never cut, with no trailing newline; no paths give just "copy".
    std::string out = "copy";
    for (const auto& p : paths) out += "\n" + path_to_file_uri(p);
    return out;
}

}  // namespace dz
