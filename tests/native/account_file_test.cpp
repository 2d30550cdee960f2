/*
 * Pins read_account_file and account_file_text, the reader and writer of the account record on
 * disk. The reader takes an object whose known members may come in any order, skipping unknown
 * ones, or a positional array. For any malformed input it returns a default AccountFile as a
 * whole, never a partly filled one. The writer emits every member in a fixed order with two-space
 * indentation and refuses text that is not UTF-8. The writer's output reads back equal to what was
 * written.
 */
#include "account/account_file.h"

#include <gtest/gtest.h>

namespace dz {
namespace {

// Only the device id and an optional user are set; everything else keeps its default, which is the
// expected result of most read cases.
AccountFile record(std::string device, std::optional<UserInfo> user = std::nullopt) {
    AccountFile a;
    a.device_id = std::move(device);
    a.user = std::move(user);
    return a;
}

const UserInfo kAna{"u1", "Ana", "Lima", "ana@example.com"};

struct ReadCase {
    const char* name;
    std::string text;
    AccountFile expected;
};

// Read by position, an array maps to device_id, user, sync_enabled, pending_choice,
// synced_version, last_sync, dirty. A short array leaves the tail at its defaults:
// ["d-2",null,true] sets only device_id and sync_enabled. Eight elements is one too many. A user
// array maps to id, first_name, last_name, email and needs all four. Null is accepted for user and
// last_sync as absent, but refused for device_id.
TEST(AccountFileReader, ReadsKnownMembersAndRefusesAnythingMalformedWhole) {
    AccountFile full = record("d-1", kAna);
    full.sync_enabled = true;
    full.pending_choice = true;
    full.synced_version = 42;
    full.last_sync = "2024-05-01T10:00:00Z";
    full.dirty = true;

    AccountFile negative = record("d-1");
    negative.synced_version = -1;

    AccountFile from_array = record("d-2");
    from_array.sync_enabled = true;

    const std::string full_text =
        R"({"device_id":"d-1","user":{"id":"u1","first_name":"Ana","last_name":"Lima","email":"ana@example.com"},)"
        R"("sync_enabled":true,"pending_choice":true,"synced_version":42,"last_sync":"2024-05-01T10:00:00Z","dirty":true})";

    // Cases before the marker comment read successfully. "members in another order" matches
    // record("d-1") because dirty false is the default. synced_version must be an integer literal
    // within i64: 5.0 and 5e0 are refused though they equal 5, and 9223372036854775808, one past
    // the maximum, is refused rather than wrapped. A repeated member, even inside user, refuses
    // the whole text instead of picking one copy. A leading byte-order mark is refused too.
    const ReadCase cases[] = {
        {"every member", full_text, full},
        {"trailing white space", full_text + " \r\n\t", full},
        {"members in another order", R"({"dirty":false,"device_id":"d-1"})", record("d-1")},
        {"only the device id", R"({"device_id":"d-1"})", record("d-1")},
        {"unknown members are skipped", R"({"theme":{"x":[1,2]},"device_id":"d-1","extra":null})", record("d-1")},
        {"user given as an array", R"({"device_id":"d-1","user":["u1","Ana","Lima","ana@example.com"]})",
         record("d-1", kAna)},
        {"user with an unknown member", R"({"user":{"id":"u1","first_name":"Ana","last_name":"Lima","email":"ana@example.com","age":3},"device_id":"d-1"})",
         record("d-1", kAna)},
        {"null user and null last_sync", R"({"device_id":"d-1","user":null,"last_sync":null})", record("d-1")},
        {"negative synced_version", R"({"device_id":"d-1","synced_version":-1})", negative},
        {"record as an array, short", R"(["d-2",null,true])", from_array},
        {"empty object", "{}", AccountFile{}},
        // Everything below is unreadable as a whole: the empty record.
        {"empty text", "", AccountFile{}},
        {"only white space", "  \n", AccountFile{}},
        {"truncated", R"({"device_id":"d-1","sync_enabled":tr)", AccountFile{}},
        {"byte-order mark", "\xEF\xBB\xBF" R"({"device_id":"d-1"})", AccountFile{}},
        {"repeated member", R"({"device_id":"d-1","device_id":"d-2"})", AccountFile{}},
        {"repeated member inside user", R"({"device_id":"d-1","user":{"id":"u1","id":"u2","first_name":"A","last_name":"B","email":"e"}})", AccountFile{}},
        {"trailing text", R"({"device_id":"d-1"} x)", AccountFile{}},
        {"second value", R"({"device_id":"d-1"}{})", AccountFile{}},
        {"invalid UTF-8", "{\"device_id\":\"d-\xFF\"}", AccountFile{}},
        {"device_id a number", R"({"device_id":5})", AccountFile{}},
        {"device_id null", R"({"device_id":null})", AccountFile{}},
        {"sync_enabled a string", R"({"device_id":"d-1","sync_enabled":"true"})", AccountFile{}},
        {"dirty a number", R"({"device_id":"d-1","dirty":1})", AccountFile{}},
        {"last_sync a number", R"({"device_id":"d-1","last_sync":3})", AccountFile{}},
        {"synced_version with a fraction", R"({"device_id":"d-1","synced_version":1.5})", AccountFile{}},
        {"synced_version 5.0", R"({"device_id":"d-1","synced_version":5.0})", AccountFile{}},
        {"synced_version 5e0", R"({"device_id":"d-1","synced_version":5e0})", AccountFile{}},
        {"synced_version above i64", R"({"device_id":"d-1","synced_version":9223372036854775808})", AccountFile{}},
        {"synced_version a string", R"({"device_id":"d-1","synced_version":"7"})", AccountFile{}},
        {"user lacking email", R"({"device_id":"d-1","user":{"id":"u1","first_name":"Ana","last_name":"Lima"}})", AccountFile{}},
        {"user with a number", R"({"device_id":"d-1","user":{"id":1,"first_name":"Ana","last_name":"Lima","email":"e"}})", AccountFile{}},
        {"user a text", R"({"device_id":"d-1","user":"ana"})", AccountFile{}},
        {"user array too short", R"({"device_id":"d-1","user":["u1","Ana","Lima"]})", AccountFile{}},
        {"record array too long", R"(["d",null,false,false,0,null,false,1])", AccountFile{}},
        {"record array wrong type", R"([1])", AccountFile{}},
        {"a text", R"("d-1")", AccountFile{}},
        {"null", "null", AccountFile{}},
    };
    // Each case compares whole records with operator==, so a stray member set by a refused read
    // would show up here.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_account_file(c.text), c.expected);
    }
}

// Both exact i64 bounds are read as numbers. This shows the refusal above starts exactly one past
// the maximum.
TEST(AccountFileReader, LargestSyncedVersionIsAccepted) {
    AccountFile a = read_account_file(R"({"synced_version":9223372036854775807})");
    EXPECT_EQ(a.synced_version, INT64_MAX);
    a = read_account_file(R"({"synced_version":-9223372036854775808})");
    EXPECT_EQ(a.synced_version, INT64_MIN);
}

// A negative synced_version is written as a plain signed number, and any string is kept for
// last_sync. The expected text also fixes the member order, which matches the order the reader
// uses for arrays.
TEST(AccountFileWriter, WritesEveryMemberInOrderIndentedAndReadsBack) {
    AccountFile a = record("d-1", kAna);
    a.synced_version = -3;
    a.last_sync = "t";
    auto text = account_file_text(a);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text,
              "{\n"
              "  \"device_id\": \"d-1\",\n"
              "  \"user\": {\n"
              "    \"id\": \"u1\",\n"
              "    \"first_name\": \"Ana\",\n"
              "    \"last_name\": \"Lima\",\n"
              "    \"email\": \"ana@example.com\"\n"
              "  },\n"
              "  \"sync_enabled\": false,\n"
              "  \"pending_choice\": false,\n"
              "  \"synced_version\": -3,\n"
              "  \"last_sync\": \"t\",\n"
              "  \"dirty\": false\n"
              "}");
    EXPECT_EQ(read_account_file(*text), a);
    // The default record survives a round trip. The dereference relies on account_file_text
    // succeeding for it.
    EXPECT_EQ(read_account_file(*account_file_text(AccountFile{})), AccountFile{});
}

TEST(AccountFileWriter, ATextThatIsNotUtf8CannotBeWritten) {
    // The writer returns no text for a non-UTF-8 device id. This matches the reader, which refuses
    // such a file as a whole.
    EXPECT_FALSE(account_file_text(record("d-\xFF")));
}

}  // namespace
}  // namespace dz
