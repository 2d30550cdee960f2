/*
 * Parses, checks and names keyboard shortcuts. parse_shortcut splits the text at "+", sorts each
 * piece into a modifier bit or, through key_of, the single key's virtual-key code, then runs
 * validate_shortcut. shortcut_label turns a mask and a code back into text through modifier_names
 * and key_name. normalize_shortcut_text chains the two, so any accepted spelling maps to one form,
 * e.g. " ctrl + shift + a " becomes "Ctrl+Shift+A".
 */
#include "core/shortcut_text.h"

namespace dz {
namespace {

// The same six characters std::isspace accepts in the C locale, checked without any locale lookup.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// Only ASCII letters change, so the bytes of UTF-8 text pass through untouched.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool iequals(std::string_view a, std::string_view b) { return a.size() == b.size() && ascii_lower(a) == ascii_lower(b); }

// One or more ASCII digits that fit in 32 bits.
std::optional<uint32_t> decimal(std::string_view s) {
    // The 64-bit accumulator cannot overflow: the limit check after each digit stops it before it
    // passes 2^32 - 1, so "4294967296" is refused on its last digit.
    if (s.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<uint64_t>(c - '0');
        if (v > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<uint32_t>(v);
}

// The prefix must match in exact case and be followed by at least one character, so "F" alone or
// "f5" are not F-keys here; "f5" then matches no named key either and is refused as unknown.
std::optional<uint32_t> number_after(std::string_view piece, std::string_view prefix) {
    if (piece.size() <= prefix.size() || piece.substr(0, prefix.size()) != prefix) return std::nullopt;
    return decimal(piece.substr(prefix.size()));
}

std::optional<ModifierMask> modifier_of(std::string_view piece) {
    std::string p = ascii_lower(piece);
    if (p == "win" || p == "meta" || p == "super") return kModWin;
    if (p == "ctrl" || p == "control") return kModCtrl;
    if (p == "alt") return kModAlt;
    if (p == "shift") return kModShift;
    return std::nullopt;
}

// Lower-case letters are raised to the upper-case code, so "a" and "A" both give 65; digits keep
// their ASCII code.
std::optional<uint32_t> key_of(std::string_view piece) {
    if (piece.size() == 1) {
        char c = piece[0];
        if (c >= 'a' && c <= 'z') return static_cast<uint32_t>(c - 'a' + 'A');
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return static_cast<uint32_t>(c);
    }
    // F1..F24 become 112..135, e.g. "F5" gives 116.
    if (auto n = number_after(piece, "F"); n && *n >= 1 && *n <= 24) return 111 + *n;
    // Numpad0..Numpad9 become 96..105; "NumpadAdd" fails the number and falls through to the named
    // keys.
    if (auto n = number_after(piece, "Numpad"); n && *n <= 9) return 96 + *n;
    // "Key" plus any usable code is taken as is, so "Key65" parses to the same key as "A".
    if (auto n = number_after(piece, "Key"); n && is_usable_shortcut_key(*n)) return *n;
    for (const NamedKey& k : NAMED_KEYS)
        if (iequals(piece, k.name)) return k.code;
    return std::nullopt;
}

}  // namespace

bool is_usable_shortcut_key(uint32_t vk) {
    if (vk < 8 || vk > 254) return false;
    if ((vk >= 10 && vk <= 11) || (vk >= 14 && vk <= 18) || (vk >= 20 && vk <= 26) || (vk >= 28 && vk <= 31))
        return false;
    if (vk == 91 || vk == 92 || vk == 95) return false;
    if ((vk >= 136 && vk <= 144) || (vk >= 160 && vk <= 165)) return false;
    if (vk == 229 || vk == 231) return false;
    return true;
}

std::vector<std::string> modifier_names(ModifierMask mods) {
    std::vector<std::string> out;
    if (mods & kModWin) out.emplace_back("Win");
    if (mods & kModCtrl) out.emplace_back("Ctrl");
    if (mods & kModAlt) out.emplace_back("Alt");
    if (mods & kModShift) out.emplace_back("Shift");
    return out;
}

std::optional<std::string> key_name(uint32_t vk) {
    if (!is_usable_shortcut_key(vk)) return std::nullopt;
    // Letter and digit codes equal their ASCII characters, so 65 names "A".
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return std::string(1, static_cast<char>(vk));
    if (vk >= 112 && vk <= 135) return "F" + std::to_string(vk - 111);
    if (vk >= 96 && vk <= 105) return "Numpad" + std::to_string(vk - 96);
    for (const NamedKey& k : NAMED_KEYS)
        if (k.code == vk) return std::string(k.name);
    // A usable code with no other name keeps a form key_of reads back, e.g. 94 gives "Key94".
    return "Key" + std::to_string(vk);
}

std::optional<std::string> shortcut_label(ModifierMask mods, uint32_t vk) {
    auto key = key_name(vk);
    if (!key) return std::nullopt;
    std::string out;
    for (const std::string& m : modifier_names(mods)) out += m + "+";
    return out + *key;
}

std::optional<std::string> validate_shortcut(ModifierMask mods, uint32_t vk) {
    if (!is_usable_shortcut_key(vk)) return std::string(kShortcutUnusableKey);
    if (mods == kModWin && vk == 'L') return std::string(kShortcutWinL);
    // Without modifiers only codes 124..135 pass, which key_name calls F13..F24: "F5" alone is
    // refused, "F13" alone accepted.
    if (mods == 0 && !(vk >= 124 && vk <= 135)) return std::string(kShortcutNoModifier);
    return std::nullopt;
}

Result<Shortcut> parse_shortcut(std::string_view text) {
    Shortcut out;
    bool have_key = false;
    std::string_view rest = text;
    for (;;) {
        // Each pass takes the text up to the next "+", so " Alt + + F " yields "Alt", an empty
        // piece that is skipped, and "F".
        size_t plus = rest.find('+');
        std::string_view piece = trim(rest.substr(0, plus));
        if (!piece.empty()) {
            // Modifiers are OR-ed in, so repeats like "Ctrl+ctrl+A" are harmless and a modifier
            // may also follow the key.
            if (auto m = modifier_of(piece)) {
                out.mods |= *m;
            } else {
                // A second non-modifier piece is refused even when it names the same key as the
                // first.
                if (have_key) return Result<Shortcut>::fail(kShortcutTwoKeys);
                auto key = key_of(piece);
                if (!key) return Result<Shortcut>::fail(kShortcutUnknownKey);
                out.key = *key;
                have_key = true;
            }
        }
        if (plus == std::string_view::npos) break;
        rest.remove_prefix(plus + 1);
    }
    // Validation waits until the whole text is read, so an empty text or "Ctrl+" reports the
    // missing key rather than a modifier problem.
    if (!have_key) return Result<Shortcut>::fail(kShortcutNoKey);
    if (auto why = validate_shortcut(out.mods, out.key)) return Result<Shortcut>::fail(*why);
    return out;
}

Result<std::string> normalize_shortcut_text(std::string_view text) {
    Result<Shortcut> parsed = parse_shortcut(text);
    if (!parsed) return Result<std::string>::fail(parsed.message());
    auto label = shortcut_label(parsed.value().mods, parsed.value().key);
    if (!label) return Result<std::string>::fail(kShortcutUnsupportedKey);
    return *label;
}

}  // namespace dz
