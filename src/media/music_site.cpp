/*
 * Lower-cases UTF-8 text through the C.UTF-8 locale's wide-character mapping and uses it to spot a
 * browser source and then the music site in its window titles. detect_music_site asks for window
 * titles only after the source matches a browser stem and the trimmed title is non-empty. The
 * first window whose title contains the track title decides, and within it MUSIC_SITES order picks
 * the host.
 */
#include "media/music_site.h"

#include "util/unicode_space.h"

#include <clocale>
#include <cwctype>
#include <locale.h>

namespace dz {

namespace {

locale_t utf8_locale() {
    // Made once and never freed; if newlocale fails the value is 0, and lower_text then leaves
    // non-ASCII code points as they are.
    static locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        return l;
    }();
    return loc;
}

void put_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}  // namespace

std::string lower_text(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    locale_t loc = utf8_locale();
    size_t i = 0;
    while (i < s.size()) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            out.push_back(b >= 'A' && b <= 'Z' ? static_cast<char>(b + 32) : static_cast<char>(b));
            ++i;
            continue;
        }
        // Continuation bytes 0x80–0xBF give length 0 and are copied unchanged below.
        int len = b >= 0xF0 && b < 0xF8 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
        char32_t c = len == 4 ? b & 0x07 : len == 3 ? b & 0x0F : b & 0x1F;
        bool ok = len > 0 && i + len <= s.size();
        for (int k = 1; ok && k < len; ++k) {
            unsigned char cb = static_cast<unsigned char>(s[i + k]);
            if ((cb & 0xC0) != 0x80) ok = false;
            // Example: "É" is C3 89, so c = (0x03 << 6) | 0x09 = 0xC9, which lower-cases to 0xE9
            // and is written back as C3 A9.
            c = (c << 6) | (cb & 0x3F);
        }
        if (!ok) {
            // Only the bad lead byte is copied; the bytes after it are each looked at again on
            // their own.
            out.push_back(s[i]);
            ++i;
            continue;
        }
        char32_t lower = loc ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), loc)) : c;
        put_utf8(out, lower);
        i += len;
    }
    return out;
}

bool is_browser_source(std::string_view source) {
    std::string lower = lower_text(source);
    // A substring test, so the stem "chrom" matches both "chromium" and "google-chrome".
    for (std::string_view id : BROWSER_APP_IDS)
        if (lower.find(id) != std::string::npos) return true;
    return false;
}

std::optional<std::string> detect_music_site(std::string_view source, std::string_view title,
                                             const std::function<std::vector<std::string>()>& window_titles) {
    if (!is_browser_source(source)) return std::nullopt;
    std::string wanted = lower_text(trim_unicode_space(title));
    if (wanted.empty()) return std::nullopt;
    for (const std::string& t : window_titles()) {
        std::string lower = lower_text(t);
        if (lower.find(wanted) == std::string::npos) continue;
        for (const MusicSite& site : MUSIC_SITES)
            if (lower.find(site.needle) != std::string::npos) return std::string(site.host);
    }
    return std::nullopt;
}

}  // namespace dz
