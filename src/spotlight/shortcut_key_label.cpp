/*
 * Turns a key code into a display label. Named keys come from a fixed table, and numeric-pad
 * digits become "Num n". Punctuation keys show the character the layout prints. Other keys use
 * key_name, and everything else falls back to a numbered text in the UI language.
 * spotlight_shortcut_label puts the modifier names, each followed by " + ", before the key label.
 */
#include "spotlight/shortcut_key_label.h"

#include "util/utf8_text.h"

namespace dz {

namespace {

std::string fallback(uint32_t vk, UiLanguage lang) {
    return (lang == UiLanguage::English ? "Key " : "Tecla ") + std::to_string(vk);
}

bool layout_key(uint32_t vk) {
    // Only codes in these ranges are asked of the layout; any other key never consults it.
    return (vk >= 186 && vk <= 194) || (vk >= 219 && vk <= 223) || vk == 226;
}

bool printable_scalar(char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    // Surrogates, values past U+10FFFF, and C0/C1 controls including DEL are refused, so a layout
    // that returns one of them gets the fallback label.
    return c >= 0x20 && !(c >= 0x7F && c <= 0x9F);
}

}  // namespace

std::string shortcut_key_label(uint32_t vk, UiLanguage lang, KeyLayout* layout) {
    switch (vk) {
        case 8: return "Backspace";
        case 19: return "Pause";
        case 27: return "Esc";
        case 32:
            return lang == UiLanguage::English ? "Space" : lang == UiLanguage::Spanish ? "Espacio" : "Espaço";
        case 33: return "Page Up";
        case 34: return "Page Down";
        case 37: return "\u2190";
        case 38: return "\u2191";
        case 39: return "\u2192";
        case 40: return "\u2193";
        case 44: return "Print Screen";
        case 45: return "Insert";
        case 46: return "Delete";
        case 93: return "Menu";
        case 106: return "Num *";
        case 107: return "Num +";
        case 109: return "Num -";
        case 110: return "Num ,";
        case 111: return "Num /";
        case 145: return "Scroll Lock";
        default: break;
    }
    // Codes 96 through 105 map to digits; for example, 101 gives "Num 5".
    if (vk >= 96 && vk <= 105) return "Num " + std::to_string(vk - 96);
    if (layout_key(vk)) {
        std::optional<char32_t> c = layout ? layout->key_char(vk) : std::nullopt;
        if (c && printable_scalar(*c)) {
            std::string out;
            append_utf8(out, *c);
            return out;
        }
        return fallback(vk, lang);
    }
    // key_name writes a key without a name of its own as "Key" and its number.
    if (auto name = key_name(vk); name && *name != "Key" + std::to_string(vk)) return *name;
    return fallback(vk, lang);
}

std::string spotlight_shortcut_label(std::string_view text, UiLanguage lang, KeyLayout* layout) {
    // Key 32 with kModWin is the default, and it stays in place when the text does not parse.
    Shortcut sc{kModWin, 32};
    if (auto parsed = parse_shortcut(text)) sc = *parsed;
    std::string out;
    for (const std::string& m : modifier_names(sc.mods)) {
        out += m;
        out += " + ";
    }
    out += shortcut_key_label(sc.key, lang, layout);
    return out;
}

}  // namespace dz
