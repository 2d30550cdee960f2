#pragma once
// The one text form of every keyboard shortcut ("Win+Space", "Alt+Shift+F"):
// modifier names in the order Win, Ctrl, Alt, Shift, then one key name,
// joined by "+". Pure functions; safe from any thread, the keyboard hook
// included.

#include "util/status.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dz {

using ModifierMask = uint32_t;
inline constexpr ModifierMask kModWin = 1;
inline constexpr ModifierMask kModCtrl = 2;
inline constexpr ModifierMask kModAlt = 4;
inline constexpr ModifierMask kModShift = 8;

struct NamedKey {
    std::string_view name;
    uint32_t code;
};

// Names of keys that are neither letters, digits, F-keys nor numpad digits.
// The first row with a code gives its name; names parse case-insensitively.
inline constexpr NamedKey NAMED_KEYS[] = {
    {"Space", 32},         {"Tab", 9},           {"Enter", 13},         {"Backspace", 8},
    {"Escape", 27},        {"Insert", 45},       {"Delete", 46},        {"Home", 36},
    {"End", 35},           {"PageUp", 33},       {"PageDown", 34},      {"ArrowLeft", 37},
    {"ArrowUp", 38},       {"ArrowRight", 39},   {"ArrowDown", 40},     {"PrintScreen", 44},
    {"Pause", 19},         {"ScrollLock", 145},  {"ContextMenu", 93},   {"NumpadMultiply", 106},
    {"NumpadAdd", 107},    {"NumpadSubtract", 109}, {"NumpadDecimal", 110}, {"NumpadDivide", 111},
    {"Comma", 188},        {"Period", 190},      {"Slash", 191},        {"Semicolon", 186},
    {"Quote", 222},        {"Backslash", 220},   {"Minus", 189},        {"Equal", 187},
    {"Backquote", 192},    {"BracketLeft", 219}, {"BracketRight", 221},
};

// Refusals, as the pages receive them.
inline constexpr const char* kShortcutNoKey = "Falta a tecla do atalho";
inline constexpr const char* kShortcutUnknownKey = "Tecla não reconhecida";
inline constexpr const char* kShortcutTwoKeys = "Use uma única tecla além dos modificadores";
inline constexpr const char* kShortcutUnusableKey = "Essa tecla não pode ser usada como atalho";
inline constexpr const char* kShortcutWinL = "Win + L é reservado pelo sistema";
inline constexpr const char* kShortcutNoModifier = "Inclua ao menos um modificador: Win, Ctrl, Alt ou Shift";
inline constexpr const char* kShortcutUnsupportedKey = "Tecla não suportada";

struct Shortcut {
    ModifierMask mods = 0;
    uint32_t key = 0;  // virtual-key code
    bool operator==(const Shortcut&) const = default;
};

// Whether a virtual-key code may be the key of a shortcut: 8..254 without
// the mouse buttons, undefined codes, the modifier keys, Caps Lock, the IME
// keys, the Win keys, Sleep, Num Lock, 229 and 231.
bool is_usable_shortcut_key(uint32_t vk);

// "Win", "Ctrl", "Alt", "Shift" for the bits set, in that order.
std::vector<std::string> modifier_names(ModifierMask mods);

// The canonical name of a usable key (A, 7, F5, Numpad3, Space, Key94).
std::optional<std::string> key_name(uint32_t vk);

// Modifier names and the key name joined by "+"; none when the key has no name.
std::optional<std::string> shortcut_label(ModifierMask mods, uint32_t vk);

// Why a combination may not be used; none when it may.
std::optional<std::string> validate_shortcut(ModifierMask mods, uint32_t vk);

// Reads a shortcut text: pieces split at "+", trimmed, empty ones skipped;
// modifier words in any case and anywhere; exactly one key.
Result<Shortcut> parse_shortcut(std::string_view text);

// parse_shortcut then shortcut_label: the canonical form of an accepted text.
Result<std::string> normalize_shortcut_text(std::string_view text);

}  // namespace dz
