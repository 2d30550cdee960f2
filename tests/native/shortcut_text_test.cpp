// Shortcut texts: parsing, validation, names and the canonical form.

#include "core/shortcut_text.h"

#include <gtest/gtest.h>

namespace dz {
namespace {

// Each case runs a loose text through normalize_shortcut_text. Modifier words are matched in any
// case, and super and meta both become Win. Empty parts such as "Ctrl++A" are skipped. Modifiers
// come out in the order Win, Ctrl, Alt, Shift, with the key last. A KeyNNN that has a name is
// replaced by it: Key186 becomes Semicolon and Key13 becomes Enter. F05 loses its zero.
TEST(ShortcutText, NormalizesToTheCanonicalForm) {
    struct Case {
        const char* in;
        const char* out;
    };
    for (const Case& c : std::vector<Case>{
             {"ctrl + shift + a", "Ctrl+Shift+A"},
             {"shift+alt+f", "Alt+Shift+F"},
             {"A+Ctrl", "Ctrl+A"},
             {"win+space", "Win+Space"},
             {"super+meta+Space", "Win+Space"},
             {"Ctrl++A", "Ctrl+A"},
             {"control+SPACE", "Ctrl+Space"},
             {"Ctrl+Key186", "Ctrl+Semicolon"},
             {"Ctrl+Key12", "Ctrl+Key12"},
             {"Ctrl+F5", "Ctrl+F5"},
             {"Ctrl+F05", "Ctrl+F5"},
             {"F13", "F13"},
             {"Ctrl+Numpad7", "Ctrl+Numpad7"},
             {"Ctrl+NumpadAdd", "Ctrl+NumpadAdd"},
             {"Win+Shift+L", "Win+Shift+L"},
             {"Ctrl+L", "Ctrl+L"},
             {"Alt+7", "Alt+7"},
             {"Ctrl+Key13", "Ctrl+Enter"},
         }) {
        auto r = normalize_shortcut_text(c.in);
        // ASSERT ends the case before value() is read from a refused result, and message() shows
        // which rule refused it.
        ASSERT_TRUE(r) << c.in << ": " << r.message();
        EXPECT_EQ(r.value(), c.out) << c.in;
    }
}

// Parts are checked left to right and the first problem decides the text. "Ctrl+Foo+A" fails on
// Foo as an unknown key, while "Ctrl+A+Foo" already has a key when Foo comes and so fails as two
// keys. Key names are matched by exact case ("f5", "numpad1" and "key65" are refused), and numbers
// out of range are refused, even huge ones.
TEST(ShortcutText, RefusesWithTheRightText) {
    struct Case {
        const char* in;
        const char* error;
    };
    for (const Case& c : std::vector<Case>{
             {"", kShortcutNoKey},
             {"+", kShortcutNoKey},
             {"Ctrl", kShortcutNoKey},
             {"Ctrl+Shift", kShortcutNoKey},
             {"Ctrl+Key160", kShortcutUnknownKey},
             {"Ctrl+f5", kShortcutUnknownKey},
             {"Ctrl+F25", kShortcutUnknownKey},
             {"Ctrl+F0", kShortcutUnknownKey},
             {"Ctrl+numpad1", kShortcutUnknownKey},
             {"Ctrl+key65", kShortcutUnknownKey},
             {"Ctrl+Numpad10", kShortcutUnknownKey},
             {"Ctrl+Key99999999999", kShortcutUnknownKey},
             {"Ctrl+Foo+A", kShortcutUnknownKey},
             {"Ctrl+A+B", kShortcutTwoKeys},
             {"Ctrl+A+Foo", kShortcutTwoKeys},
             {"F", kShortcutNoModifier},
             {"Escape", kShortcutNoModifier},
             {"Win+L", kShortcutWinL},
             {"win+l", kShortcutWinL},
         }) {
        auto r = normalize_shortcut_text(c.in);
        ASSERT_FALSE(r) << c.in;
        EXPECT_EQ(r.message(), c.error) << c.in;
    }
}

// parse_shortcut gives the modifier mask and the key code. Numpad7 is key 103, Space is 32 and F
// is 70. Mask 15 holds all four modifiers, in whatever order they are written, as the
// modifier_names(15) check further down confirms.
TEST(ShortcutText, ParseGivesMaskAndKey) {
    auto r = parse_shortcut("Ctrl+Numpad7");
    ASSERT_TRUE(r);
    EXPECT_EQ(r.value(), (Shortcut{kModCtrl, 103}));
    auto s = parse_shortcut("shift+win+alt+ctrl+space");
    ASSERT_TRUE(s);
    EXPECT_EQ(s.value(), (Shortcut{15, 32}));
    auto f = parse_shortcut("Alt+Shift+F");
    ASSERT_TRUE(f);
    EXPECT_EQ(f.value(), (Shortcut{kModAlt | kModShift, 70}));
}

// Keys 160 to 165 are refused while 166 is accepted, and 255 and 256 are out of range.
TEST(ShortcutText, UsableKeysAndNames) {
    for (uint32_t vk : {0u, 7u, 10u, 11u, 14u, 16u, 18u, 20u, 26u, 28u, 31u, 91u, 92u, 95u, 136u, 144u, 160u, 165u,
                        229u, 231u, 255u, 256u})
        EXPECT_FALSE(is_usable_shortcut_key(vk)) << vk;
    for (uint32_t vk : {8u, 9u, 12u, 13u, 19u, 27u, 93u, 94u, 145u, 166u, 228u, 230u, 254u})
        EXPECT_TRUE(is_usable_shortcut_key(vk)) << vk;

    // key_name uses a real name where one exists. F1 to F24 sit at 112 to 135, Numpad0 at 96, and
    // letters and digits use their own character. Any other usable key is shown as KeyNNN, as for
    // 94 and 226.
    EXPECT_EQ(key_name(13), "Enter");
    EXPECT_EQ(key_name(94), "Key94");
    EXPECT_EQ(key_name(226), "Key226");
    EXPECT_EQ(key_name(112), "F1");
    EXPECT_EQ(key_name(135), "F24");
    EXPECT_EQ(key_name(96), "Numpad0");
    EXPECT_EQ(key_name(65), "A");
    EXPECT_EQ(key_name(48), "0");
    // Unusable keys give no name, so shortcut_label also gives nothing for them, as at 107.
    EXPECT_FALSE(key_name(160));
    EXPECT_FALSE(key_name(255));
    EXPECT_EQ(modifier_names(15), (std::vector<std::string>{"Win", "Ctrl", "Alt", "Shift"}));
    // Bits outside the four modifier bits, such as 0x10, are ignored.
    EXPECT_EQ(modifier_names(0x10 | kModAlt), (std::vector<std::string>{"Alt"}));
    EXPECT_TRUE(modifier_names(0).empty());
    EXPECT_EQ(shortcut_label(kModWin, 32), "Win+Space");
    EXPECT_FALSE(shortcut_label(kModCtrl, 160));
}

// validate_shortcut returns a message only when the pair is refused. Win+L is refused only with
// Win alone, since adding Ctrl makes it acceptable. A key with no modifier is refused up to F12
// (123), but F13 (124) through F24 (135) are allowed bare.
TEST(ShortcutText, Validation) {
    EXPECT_EQ(validate_shortcut(kModCtrl, 160), kShortcutUnusableKey);
    EXPECT_EQ(validate_shortcut(kModWin, 'L'), kShortcutWinL);
    EXPECT_FALSE(validate_shortcut(kModWin | kModCtrl, 'L'));
    EXPECT_EQ(validate_shortcut(0, 123), kShortcutNoModifier);  // F12
    EXPECT_FALSE(validate_shortcut(0, 124));                     // F13
    EXPECT_FALSE(validate_shortcut(0, 135));                     // F24
    EXPECT_FALSE(validate_shortcut(kModAlt, 'X'));
}

}  // namespace
}  // namespace dz
