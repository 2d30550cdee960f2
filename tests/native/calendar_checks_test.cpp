// Shape checks of the calendar's times and titles, the query encoding, the
// add-event window's date and time checks, and the authorisation address.

#include "calendar/calendar_checks.h"
#include "desktop/event_draft.h"

#include <gtest/gtest.h>

#include <string>

namespace dz {
namespace {

// Lengths run from 20 bytes with no fraction up to 40. The 40-byte case is the 20-byte head
// "2025-01-01T00:00:00." plus 19 zeros and Z, and one more zero makes 41 and fails. Field values
// are not range-checked, but T, Z and the dot before the fraction must be exactly those
// characters.
TEST(CalendarChecks, IsoTimestampTestsShapeOnly) {
    struct Case {
        std::string text;
        bool ok;
    };
    const Case cases[] = {
        {"2025-01-01T03:00:00.000Z", true},
        {"2025-01-01T00:00:00-03:00", true},
        {"2025-13-45T99:99:99Z", true},        // no ranges
        {"2025-01-01T00:00:00Z", true},        // 20 bytes
        {"2025-01-01T00:00:0Z", false},        // 19 bytes
        {std::string("2025-01-01T00:00:00.") + std::string(19, '0') + "Z", true},   // 40 bytes
        {std::string("2025-01-01T00:00:00.") + std::string(20, '0') + "Z", false},  // 41 bytes
        {"2025-01-01t00:00:00.000Z", false},
        {"2025-01-01T00:00:00.000z", false},
        {"2025-01-01T00:00:00 000Z", false},
        {"2025-01-01T00:00:00,000Z", false},
        {"2025-01-01", false},
        {"2025/01/01T00:00:00.000Z", false},
        {"2025-01-01 00:00:00.000Z", false},
        {"20250-1-01T00:00:00.000Z", false},
        {"2025-01-01T00:00:00.000Zé", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_iso_timestamp(c.text), c.ok) << c.text;
}

// Letters, digits and - . _ ~ pass through unchanged. Every other byte becomes % plus two
// upper-case hex digits, so the two UTF-8 bytes of é give %C3%A9, and the NUL, which the explicit
// length 2 keeps in the string, gives %00.
TEST(CalendarChecks, PercentEncodeKeepsOnlyTheUnreservedBytes) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"12:30", "12%3A30"},
        {"+03:00", "%2B03%3A00"},
        {"2025-01-01T03:00:00.000Z", "2025-01-01T03%3A00%3A00.000Z"},
        {"aZ09-._~", "aZ09-._~"},
        {"a b&c=d/e?f#g%", "a%20b%26c%3Dd%2Fe%3Ff%23g%25"},
        {"é", "%C3%A9"},
        {std::string("\x00\xff", 2), "%00%FF"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(percent_encode(c.in), c.out) << c.in;
}

// Start and end must both be dates or both be timestamps, with the end strictly after the start.
// The title is trimmed, including U+00A0 and U+3000, and is rejected when nothing is left. The
// 160-byte limit counts the untrimmed text, so 159 letters between two spaces (161 bytes) fail.
TEST(CalendarChecks, NewEventChecks) {
    struct Case {
        std::string title, start, end;
        bool ok;
        std::string sent_title;
    };
    const std::string t160(160, 'a');
    const Case cases[] = {
        {"Reunião", "2025-03-01", "2025-03-02", true, "Reunião"},
        {"Reunião", "2025-03-01", "2025-03-01", false, ""},
        {"Reunião", "2025-03-02", "2025-03-01", false, ""},
        {"Reunião", "2025-03-01", "2025-03-01T10:00:00.000Z", false, ""},
        {"Reunião", "2025-03-01T10:00:00.000Z", "2025-03-01", false, ""},
        {"Reunião", "2025-03-01T10:00:00.000Z", "2025-03-01T11:00:00.000Z", true, "Reunião"},
        {"Reunião", "2025-03-01T10:00:00.000Z", "2025-03-01T09:59:59.999Z", false, ""},
        {"Reunião", "2025-03-01T10:00:00.000Z", "2025-03-01T10:00:00.000Z", false, ""},
        {"Reunião", "2025-03-01t10:00:00.000Z", "2025-03-01T11:00:00.000Z", false, ""},
        {"Reunião", "2025-3-01", "2025-3-02", false, ""},  // not a day, not a timestamp
        {"   ", "2025-03-01", "2025-03-02", false, ""},
        {"", "2025-03-01", "2025-03-02", false, ""},
        {"\u00a0\u3000", "2025-03-01", "2025-03-02", false, ""},
        {"  Dentista \t", "2025-03-01", "2025-03-02", true, "Dentista"},
        {t160, "2025-03-01", "2025-03-02", true, t160},
        {t160 + "a", "2025-03-01", "2025-03-02", false, ""},
        {" " + std::string(159, 'a') + " ", "2025-03-01", "2025-03-02", false, ""},  // 161 bytes before trimming
        {"a", "9999-99-98", "9999-99-99", true, "a"},  // shape only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title + " | " + c.start + " | " + c.end);
        auto ev = check_new_event(c.title, c.start, c.end);
        // The ASSERT stops at the first case whose acceptance differs, and SCOPED_TRACE names that
        // case; an accepted event must carry start and end back unchanged.
        ASSERT_EQ(ev.has_value(), c.ok);
        if (ev) {
            EXPECT_EQ(ev->title, c.sent_title);
            EXPECT_EQ(ev->start, c.start);
            EXPECT_EQ(ev->end, c.end);
        }
    }
}

// Byte-wise order: a text that extends the other is later, equal texts are not, and bytes compare
// as unsigned, so 0xC3 ranks above 'z' (0x7A).
TEST(CalendarChecks, TextLaterIsByteOrder) {
    EXPECT_TRUE(text_later("b", "a"));
    EXPECT_FALSE(text_later("a", "a"));
    EXPECT_TRUE(text_later("ab", "a"));
    EXPECT_FALSE(text_later("a", "ab"));
    EXPECT_TRUE(text_later("\xc3", "z"));  // bytes compare unsigned
}

// Up to 64 bytes are accepted and 65 are rejected; empty text, a space, CR LF, a non-ASCII letter
// and a slash are each rejected.
TEST(CalendarChecks, RequestIds) {
    EXPECT_TRUE(is_request_id("3f2b8c1e-9d4a-4c5e-8f7a-1b2c3d4e5f60"));
    EXPECT_TRUE(is_request_id(std::string(64, 'a')));
    for (const std::string& bad : {std::string(), std::string(65, 'a'), std::string("a b"), std::string("a\r\nb"),
                                  std::string("é"), std::string("a/b")})
        EXPECT_FALSE(is_request_id(bad)) << bad;
}

// A case-sensitive prefix test: because the prefix ends in a slash, a longer host such as
// "accounts.google.com.evil.example" fails, and so does the prefix without its slash.
TEST(CalendarChecks, AuthorisationUrlBeginsWithThePrefixExactly) {
    const std::string prefix = "https://accounts.google.com/";
    struct Case {
        std::string url;
        bool ok;
    };
    const Case cases[] = {
        {"https://accounts.google.com/o/oauth2/v2/auth?x=1", true},
        {"https://accounts.google.com/", true},
        {"https://accounts.google.com", false},
        {"http://accounts.google.com/o/oauth2", false},
        {"https://Accounts.google.com/o/oauth2", false},
        {"https://accounts.google.com.evil.example/", false},
        {"https://accounts.google.co/", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_authorisation_url(c.url, prefix), c.ok) << c.url;
}

// The month must be 01–12 and the day 01–31, but the day is not checked against the month, so
// 2025-02-31 passes. The fields need exactly 4, 2 and 2 ASCII digits, so full-width digits and
// 25-01-05 fail.
TEST(EventDraft, ValidDates) {
    for (const char* ok : {"2025-02-31", "0000-01-01", "2025-12-31", "2025-01-01", "9999-12-31"})
        EXPECT_TRUE(is_valid_date(ok)) << ok;
    for (const char* bad : {"2025-13-01", "2025-00-10", "2025-1-05", "2025-01-32", "2025/01/05", "2025-01-00",
                            "2025-01-5a", "25-01-05", "2025-01-055", "", "２０２５-01-05"})
        EXPECT_FALSE(is_valid_date(bad)) << bad;
}

// Empty means no time and passes; otherwise the text must be exactly HH:MM, with hours 00–23 and
// minutes 00–59, no seconds and no padding.
TEST(EventDraft, ValidTimes) {
    for (const char* ok : {"", "00:00", "23:59", "09:30", "12:00"}) EXPECT_TRUE(is_valid_time(ok)) << ok;
    for (const char* bad : {"24:00", "9:30", "09:60", "09.30", "09:30:00", " 09:30", "0a:30", "-1:30"})
        EXPECT_FALSE(is_valid_time(bad)) << bad;
}

TEST(EventDraft, WholeEventChecks) {
    // Passing the discarded value as local leaves the key out of the object, which the "local
    // missing" case relies on.
    auto ev = [](Json title, Json date, Json time, Json end, Json local) {
        Json e = Json::object();
        e["title"] = std::move(title);
        e["date"] = std::move(date);
        e["time"] = std::move(time);
        e["end"] = std::move(end);
        if (!local.is_discarded()) e["local"] = std::move(local);
        return e;
    };
    const Json none = Json(Json::value_t::discarded);
    // é is two UTF-8 bytes, so 80 of them make 160 bytes, the limit, and 81 make 162.
    const std::string two80 = [] {
        std::string s;
        for (int i = 0; i < 80; ++i) s += "é";
        return s;
    }();
    struct Case {
        const char* why;
        Json event;
        bool ok;
    };
    // local must be a boolean, either true or false. An end needs a time and must be later than
    // it, while a time alone, even 23:59, needs no end.
    const Case cases[] = {
        {"plain", ev("Dentista", "2025-03-01", "09:30", "10:00", true), true},
        {"no end, no time", ev("Dentista", "2025-03-01", "", "", false), true},
        {"end without time", ev("Dentista", "2025-03-01", "", "10:00", true), false},
        {"end equal to time", ev("Dentista", "2025-03-01", "10:00", "10:00", true), false},
        {"end before time", ev("Dentista", "2025-03-01", "10:00", "09:59", true), false},
        {"late start, no end", ev("Dentista", "2025-03-01", "23:59", "", true), true},
        {"160 letters", ev(std::string(160, 'a'), "2025-03-01", "", "", true), true},
        {"161 letters", ev(std::string(161, 'a'), "2025-03-01", "", "", true), false},
        {"80 two-byte letters", ev(two80, "2025-03-01", "", "", true), true},
        {"81 two-byte letters", ev(two80 + "é", "2025-03-01", "", "", true), false},
        {"spaces only", ev("   ", "2025-03-01", "", "", true), false},
        {"spaces around", ev("  Dentista  ", "2025-03-01", "", "", true), true},
        {"local missing", ev("Dentista", "2025-03-01", "", "", none), false},
        {"local null", ev("Dentista", "2025-03-01", "", "", nullptr), false},
        {"local a text", ev("Dentista", "2025-03-01", "", "", "true"), false},
        {"time a number", ev("Dentista", "2025-03-01", 930, "", true), true},
        {"date a number", ev("Dentista", 20250301, "", "", true), false},
        {"bad date", ev("Dentista", "2025-13-01", "", "", true), false},
        {"bad time", ev("Dentista", "2025-03-01", "24:00", "", true), false},
        {"not an object", Json::array({"Dentista", "2025-03-01"}), false},
        {"null", Json(nullptr), false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_valid_event_draft(c.event), c.ok) << c.why;
}

}  // namespace
}  // namespace dz
