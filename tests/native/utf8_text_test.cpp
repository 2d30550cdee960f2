// Reading bytes of unknown origin as text, and Unicode lower case.

#include "util/unicode_lower.h"
#include "util/utf8_text.h"

#include <gtest/gtest.h>

namespace dz {
namespace {

TEST(LossyUtf8, InvalidSequencesBecomeReplacementCharacters) {
    const std::string R = "\xEF\xBF\xBD";
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"a\xFF" "b", "a" + R + "b"},
        {"\xC3", R},                          // cut at the end
        {"\xE2\x82", R},                      // a longer cut is still one
        {"\xED\xA0\x80", R + R + R},          // a surrogate is not UTF-8
        {"\xC0\xAF", R + R},                  // overlong
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : cases) EXPECT_EQ(lossy_utf8(c.in), c.out);
    EXPECT_EQ(cut_utf16_units("ab\xF0\x9F\x98\x80" "c", 3), "ab");
    EXPECT_EQ(cut_utf16_units("ab\xF0\x9F\x98\x80" "c", 4), "ab\xF0\x9F\x98\x80");
}

TEST(UnicodeLower, FullMapping) {
    EXPECT_EQ(unicode_lower("ÉCOLE Ärger ΣΟΦΊΑ ПРИВЕТ Ǆ"), "école ärger σοφία привет ǆ");
    EXPECT_EQ(unicode_lower("İ"), "i\xCC\x87");
    EXPECT_EQ(unicode_lower("ＡＢ"), "ａｂ");
    EXPECT_EQ(unicode_lower("a\xFF"), "a\xEF\xBF\xBD");
}

}  // namespace
}  // namespace dz
