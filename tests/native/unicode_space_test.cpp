// Trimming Unicode white space and counting characters, on good and broken
// UTF-8.

#include "util/unicode_space.h"

#include <gtest/gtest.h>

#include <string>

namespace dz {
namespace {

TEST(UnicodeSpace, TrimsEveryWhiteSpaceCharacterAndNothingElse) {
    const std::pair<std::string, std::string> cases[] = {
        {" \t\n\v\f\r a b \r\n", "a b"},
        {"\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000x\u0085", "x"},
        {"\u200bx\u200b", "\u200bx\u200b"},  // zero width space is no white space
        {"\u00e9", "\u00e9"},
        {"   ", ""},
        {"", ""},
        // Broken sequences are kept as they are, never read past the end.
        {" \xFF ", "\xFF"},
        {" \xC2", "\xC2"},
        {"\xE3\x80 ", "\xE3\x80"},
        {"\xE3\x80\x80", ""},  // a whole U+3000
        {"a\xF0\x9F\x98", "a\xF0\x9F\x98"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(trim_unicode_space(in), want) << in;
}

TEST(UnicodeSpace, CountsScalarValues) {
    EXPECT_EQ(count_scalars(""), 0u);
    EXPECT_EQ(count_scalars("abc"), 3u);
    EXPECT_EQ(count_scalars("\u00e9\u3000\U0001F600"), 3u);
}

}  // namespace
}  // namespace dz
