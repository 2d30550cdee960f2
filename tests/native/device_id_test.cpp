/*
 * Tests device id generation. uuid_v4_text prints 16 bytes as lowercase hex in 8-4-4-4-12 groups
 * and forces the version and variant bits. new_device_id takes its bytes from a RandomFill source,
 * and when that source returns false it uses time_bytes of the given clock reading instead.
 * Injected sources and times let each path be checked against exact strings.
 */
#include "account/device_id.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace dz {
namespace {

using namespace std::chrono;

bool well_formed(const std::string& id) {
    // The version digit 4 is at index 14. The character at index 19 must be 8, 9, a or b, which
    // means its top two bits are 10.
    static const std::regex re("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    return std::regex_match(id, re);
}

TEST(DeviceId, BytesAreWrittenInOrderWithVersionAndVariantBits) {
    struct Case {
        const char* name;
        std::array<uint8_t, 16> bytes;
        const char* text;
    };
    // The last case traces the bit forcing. Byte 6, 0x5A, keeps its low nibble under the forced 4
    // and prints as 4a. Byte 8, 0x7F, becomes 0x7F & 0x3F | 0x80 = 0xBF.
    const Case cases[] = {
        {"all zero", {}, "00000000-0000-4000-8000-000000000000"},
        {"all ones", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         "ffffffff-ffff-4fff-bfff-ffffffffffff"},
        {"counting", {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF},
         "00112233-4455-4677-8899-aabbccddeeff"},
        {"variant bits cleared", {0, 0, 0, 0, 0, 0, 0x5A, 0, 0x7F, 0, 0, 0, 0, 0, 0, 0},
         "00000000-0000-4a00-bf00-000000000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string id = uuid_v4_text(c.bytes);
        EXPECT_EQ(id, c.text);
        EXPECT_TRUE(well_formed(id));
        EXPECT_EQ(id[14], '4');
    }
}

TEST(DeviceId, SystemIdsAreWellFormedAndDiffer) {
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        std::string id = new_device_id();
        ASSERT_EQ(id.size(), 36u);
        ASSERT_TRUE(well_formed(id)) << id;
        seen.insert(id);
    }
    // All 64 strings landing in the set means no system id repeated within the run.
    EXPECT_EQ(seen.size(), 64u);
}

TEST(DeviceId, FailedRandomSourceFallsBackToTheTime) {
    const RandomFill failing = [](uint8_t*, size_t) { return false; };
    // 2024-01-02 03:04:05.678901234 UTC = 1704164645678901234 ns.
    const system_clock::time_point t{duration_cast<system_clock::duration>(nanoseconds(1704164645678901234LL))};
    std::string id = new_device_id(failing, t);
    EXPECT_TRUE(well_formed(id)) << id;
    // The fallback id matches formatting time_bytes directly, so the time bytes are used with no
    // further mixing.
    EXPECT_EQ(id, uuid_v4_text(time_bytes(t)));

    // Little-endian nanoseconds, upper bytes zero.
    auto b = time_bytes(system_clock::time_point{} + seconds(1));  // 1e9 = 0x3B9ACA00
    EXPECT_EQ(b[0], 0x00);
    EXPECT_EQ(b[1], 0xCA);
    EXPECT_EQ(b[2], 0x9A);
    EXPECT_EQ(b[3], 0x3B);
    for (size_t i = 4; i < 16; ++i) EXPECT_EQ(b[i], 0) << i;

    // A clock before 1970 counts as zero.
    EXPECT_EQ(new_device_id(failing, system_clock::time_point{} - hours(1)), "00000000-0000-4000-8000-000000000000");
}

TEST(DeviceId, RandomBytesAreUsedWhenTheSourceAnswers) {
    const RandomFill fixed = [](uint8_t* out, size_t n) {
        for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(0xA0 + i);
        return true;
    };
    // The source writes 0xA0 + i. Only byte 6 changes, from 0xA6 to 0x46. Byte 8, 0xA8, already
    // has top bits 10 and prints unchanged as a8.
    EXPECT_EQ(new_device_id(fixed, system_clock::now()), "a0a1a2a3-a4a5-46a7-a8a9-aaabacadaeaf");
}

}  // namespace
}  // namespace dz
