// The update package streamed to a private folder under a cap, against the
// loopback HTTPS server of the update tests.

#include "data_folder_fixture.h"
#include "feed_server.h"
#include "platform/linux/curl_https_get.h"
#include "updates/package_download.h"
#include "updates/package_verify.h"
#include "util/base64.h"

#include <gtest/gtest.h>
#include <atomic>
#include <sodium.h>
#include <sys/stat.h>

namespace dz {
namespace {

namespace fs = std::filesystem;

// One progress report as the download callback received it: the bytes so far, and the total, which
// stays empty when the server sends no length.
struct Seen {
    uint64_t downloaded;
    std::optional<uint64_t> total;
};

// The server and the body live for the whole suite, while each test gets its own empty parent
// folder in which package folders are made.
class PackageDownload : public ::testing::Test {
protected:
    // The folder must exist before the server that serves files from it, and teardown deletes them
    // in the reverse order.
    static void SetUpTestSuite() {
        folder_ = new test::TempFolder();
        server_ = new test::FeedServer(folder_->path());
        // Builds the 300000-byte body once, and every size below derives from it: kBody.size() is
        // 300000, so a cap of kBody.size() - 1 gives the 299999 in the expected error text.
        for (size_t i = 0; i < 300000; ++i) kBody.push_back(static_cast<char>((i * 7919) >> 3));
        server_->put("pkg.tar.gz", kBody);
    }
    static void TearDownTestSuite() {
        delete server_;
        delete folder_;
    }
    // The default cap of 1 << 20 (1048576 bytes) sits well above the body. The one-second stall
    // keeps stalling cases short, and the server's CA file lets the loopback certificate be
    // accepted.
    PackageSource source(const std::string& path, uint64_t cap = 1 << 20) const {
        PackageSource s;
        s.url = server_->url(path);
        s.ca_file = server_->ca().string();
        s.max_bytes = cap;
        s.stall = std::chrono::seconds(1);
        return s;
    }
    // Clears the recorded progress first so seen_ holds only this call's reports, then downloads
    // into parent_ over the curl transport.
    Result<DownloadedPackage> get(const PackageSource& s) {
        seen_.clear();
        return download_package(s, parent_.path(), [&](uint64_t d, std::optional<uint64_t> t) {
            seen_.push_back({d, t});
        }, curl_https_stream);
    }
    // True when no package folder or stray file is left in the parent; it is checked after every
    // success and failure.
    bool parent_empty() const { return fs::is_empty(parent_.path()); }

    // Inline static, so the suite setup can fill it once and every test and case table can read
    // it.
    static inline std::string kBody;
    static test::TempFolder* folder_;
    static test::FeedServer* server_;
    // A folder per test, so leftovers from one test cannot cause or hide an emptiness failure in
    // another.
    test::TempFolder parent_;
    std::vector<Seen> seen_;
};
test::TempFolder* PackageDownload::folder_ = nullptr;
test::FeedServer* PackageDownload::server_ = nullptr;

TEST_F(PackageDownload, StreamsToAPrivateFileAndHashesIt) {
    struct Case {
        std::string path;
        std::optional<uint64_t> total;
        uint64_t cap;
    };
    // Covers a known length, a response with no length (the reported total must then stay empty),
    // and a cap equal to the size. That last case must still succeed, so the cap is inclusive.
    const Case cases[] = {
        {"/pkg.tar.gz", kBody.size(), 1 << 20},
        {"/no-length/pkg.tar.gz", std::nullopt, 1 << 20},
        {"/pkg.tar.gz", kBody.size(), kBody.size()},  // exactly at the cap
    };
    // The expected 64-byte unkeyed BLAKE2b digest of the body, which the download must have
    // computed while streaming.
    std::array<uint8_t, 64> want{};
    crypto_generichash(want.data(), want.size(), reinterpret_cast<const uint8_t*>(kBody.data()), kBody.size(),
                       nullptr, 0);
    for (const auto& c : cases) {
        auto r = get(source(c.path, c.cap));
        ASSERT_TRUE(r) << c.path << ": " << r.message();
        EXPECT_EQ(r->folder.parent_path(), parent_.path());
        struct stat st{};
        ASSERT_EQ(::stat(r->folder.c_str(), &st), 0);
        // Masking with 07777 keeps the setuid, setgid and sticky bits, so the folder must be
        // exactly owner-only, with nothing extra.
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        ASSERT_EQ(::stat(r->file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(test::read_file(r->file), kBody) << c.path;
        EXPECT_EQ(r->size, kBody.size());
        EXPECT_EQ(r->blake2b, want) << c.path;
        // Progress must rise strictly with each report, carry the same total every time, and end
        // at the full size.
        ASSERT_FALSE(seen_.empty());
        uint64_t last = 0;
        for (const auto& s : seen_) {
            EXPECT_GT(s.downloaded, last) << c.path;
            last = s.downloaded;
            EXPECT_EQ(s.total, c.total) << c.path;
        }
        EXPECT_EQ(last, kBody.size());
        // Removing the package must empty the parent again, which also gives the next case a clean
        // start.
        discard_package(*r);
        EXPECT_TRUE(parent_empty());
    }
}

TEST_F(PackageDownload, FailuresLeaveNothingBehind) {
    struct Case {
        std::string path;
        uint64_t cap;
        std::string error_start;
        bool progress_allowed;
    };
    // HTTP errors must fail before any progress is reported. Oversize, wrong-length and stalled
    // bodies may report progress first, but never beyond the cap.
    const Case cases[] = {
        {"/missing.tar.gz", 1 << 20, "Download request failed with status: 404 Not Found", false},
        {"/status/500", 1 << 20, "Download request failed with status: 500 Internal Server Error", false},
        {"/pkg.tar.gz", kBody.size() - 1, "The update package is larger than 299999 bytes", true},
        {"/no-length/pkg.tar.gz", 1000, "The update package is larger than 1000 bytes", true},
        {"/long-length/pkg.tar.gz", 1 << 20, "The update download failed: ", true},
        {"/stall-body/pkg.tar.gz", 1 << 20, "The update download stalled for 1 s", true},
    };
    for (const auto& c : cases) {
        auto r = get(source(c.path, c.cap));
        ASSERT_FALSE(r) << c.path;
        // rfind from position 0 can only match at the start, so this checks that the message
        // begins with the expected text.
        EXPECT_EQ(r.message().rfind(c.error_start, 0), 0u) << c.path << " -> " << r.message();
        EXPECT_EQ(r.message().find('\n'), std::string::npos) << r.message();
        if (!c.progress_allowed) {
            EXPECT_TRUE(seen_.empty()) << c.path;
        }
        // Even a failing transfer must never have reported more bytes than its cap.
        for (const auto& s : seen_) EXPECT_LE(s.downloaded, c.cap) << c.path;
        EXPECT_TRUE(parent_empty()) << c.path;
    }
}

// A server that keeps sending, but too slowly or for too long, must not hold
// the update window for good: the minimum rate and the deadline end it.
TEST_F(PackageDownload, ATransferTooSlowOrTooLongEndsWithItsReason) {
    // A 40-byte file, small enough that only the rate guard, and not the cap, can end its trickled
    // download.
    server_->put("small.bin", std::string(40, 'x'));
    struct Case {
        std::string path;
        std::chrono::seconds stall;
        std::chrono::seconds deadline;
        std::string error_start;
    };
    // Trickle: 40 bytes at 4 bytes a second trips the one-second stall guard. Paced: the stall
    // guard is set to its normal limit so only the 2 s deadline fires, since 300000 bytes at 40960
    // bytes a second take about 7.3 s.
    const Case cases[] = {
        // 4 bytes a second: 10 s for the whole file, far under the rate
        {"/trickle/small.bin", std::chrono::seconds(1), kPackageDeadline, "The update download stalled for 1 s"},
        // a steady 40 KiB a second, for longer than the deadline
        {"/paced/pkg.tar.gz", kPackageStallLimit, std::chrono::seconds(2),
         "The update download did not finish within 2 s"},
    };
    for (const auto& c : cases) {
        auto s = source(c.path);
        // Set after source() so each case chooses which guard may end it.
        s.stall = c.stall;
        s.deadline = c.deadline;
        auto r = get(s);
        ASSERT_FALSE(r) << c.path;
        EXPECT_EQ(r.message().rfind(c.error_start, 0), 0u) << c.path << " -> " << r.message();
        EXPECT_TRUE(parent_empty()) << c.path;
    }
}

TEST_F(PackageDownload, ACancelledTransferEndsAtOnceAndLeavesNothing) {
    struct Case {
        std::string path;
        bool cancel_at_start;  // else at the first chunk
    };
    // The first case cancels from the progress callback on the first chunk. The second sets the
    // flag before any byte arrives.
    const Case cases[] = {{"/stall-body/pkg.tar.gz", false}, {"/stall", true}};
    for (const auto& c : cases) {
        // Atomic because it is read through s.cancelled and written from the progress callback
        // during the transfer.
        std::atomic<bool> cancel{c.cancel_at_start};
        auto s = source(c.path);
        s.stall = kPackageStallLimit;  // the stall guard is not what ends it
        s.cancelled = [&] { return cancel.load(); };
        auto r = download_package(s, parent_.path(), [&](uint64_t, std::optional<uint64_t>) { cancel = true; },
                                  curl_https_stream);
        ASSERT_FALSE(r) << c.path;
        // The exact cancellation text, rather than a stall or transport message, shows that
        // cancellation ended the transfer.
        EXPECT_EQ(r.message(), kDownloadCancelled) << c.path;
        EXPECT_TRUE(parent_empty()) << c.path;
    }
}

TEST_F(PackageDownload, RefusesAddressesBeforeAnyRequest) {
    int calls = 0;
    // A transport that only counts calls; any call would mean an address reached the network.
    HttpsStream counting = [&](const GetRequest&, const HttpsChunk&) {
        ++calls;
        return HttpsOutcome{};
    };
    // Plain HTTP, a URL carrying a user and password, and a file URL must each be refused by the
    // address check.
    for (const char* url : {"http://127.0.0.1/pkg", "https://u:p@127.0.0.1/pkg", "file:///bin/sh"}) {
        PackageSource s;
        s.url = url;
        s.max_bytes = 100;
        // No progress callback is passed, and the refusal path must cope with that.
        auto r = download_package(s, parent_.path(), nullptr, counting);
        ASSERT_FALSE(r) << url;
        EXPECT_EQ(r.message().rfind("The update address", 0), 0u) << r.message();
    }
    // Zero calls proves that each refusal happened before any request.
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(parent_empty());
}

TEST_F(PackageDownload, OnlyAPackageSignedForTheOfferedVersionIsKept) {
    const fs::path& d = folder_->path();
    // Opens a single-quoted shell path under the suite folder. Each use closes the quote after the
    // file name, so paths with spaces survive the shell.
    const std::string q = "'" + d.string() + "/";
    // Runs a shell command with its input and output silenced, and fails the test on a nonzero
    // exit.
    auto run = [](const std::string& command) {
        ASSERT_EQ(std::system((command + " </dev/null >/dev/null 2>&1").c_str()), 0) << command;
    };
    // Two password-less minisign key pairs: k signs the accepted cases, and other signs the one
    // that must fail as a wrong key.
    run("minisign -G -W -p " + q + "k.pub' -s " + q + "k.key'");
    run("minisign -G -W -p " + q + "other.pub' -s " + q + "other.key'");
    const std::string pkg = q + "www/pkg.tar.gz'";
    // Signatures of the served package: prehashed and legacy ones for version 1.4.0, one for
    // 1.5.0, and one by the other key. Each carries its version in the trusted comment.
    run("minisign -S -s " + q + "k.key' -m " + pkg + " -x " + q + "ed.sig' -t 'version:1.4.0'");
    run("minisign -S -l -s " + q + "k.key' -m " + pkg + " -x " + q + "legacy.sig' -t 'version:1.4.0'");
    run("minisign -S -s " + q + "k.key' -m " + pkg + " -x " + q + "v15.sig' -t 'version:1.5.0'");
    run("minisign -S -s " + q + "other.key' -m " + pkg + " -x " + q + "other.sig' -t 'version:1.4.0'");
    // Only k's public key is handed to verify_package.
    auto key = read_minisign_key(test::read_file(d / "k.pub"));
    ASSERT_TRUE(key) << key.message();
    // The base64 of a whole .sig file, which is the form verify_package takes.
    auto sig = [&](const char* name) { return base64_encode(test::read_file(d / name)); };
    struct Case {
        std::string name;
        std::string sig_b64;
        std::string version;
        std::string error;  // empty: kept
    };
    const Case cases[] = {
        {"prehashed", sig("ed.sig"), "1.4.0", ""},
        {"legacy, read back from the file", sig("legacy.sig"), "1.4.0", ""},
        {"signed for another version", sig("v15.sig"), "1.4.0", "The update was signed for version 1.5.0"},
        {"feed names another version", sig("ed.sig"), "1.4.1", "The update was signed for version 1.4.0"},
        {"another key", sig("other.sig"), "1.4.0", "The update was signed with another key"},
        {"signature not base64", "%%%", "1.4.0", "The update signature is not base64"},
    };
    for (const auto& c : cases) {
        // A fresh download for each case, because a refused package is removed along with its
        // folder.
        auto r = get(source("/pkg.tar.gz"));
        ASSERT_TRUE(r) << r.message();
        Status s = verify_package(*key, c.sig_b64, *r, c.version);
        if (c.error.empty()) {
            EXPECT_TRUE(s) << c.name << ": " << s.message();
            EXPECT_TRUE(fs::exists(r->file)) << c.name;
            discard_package(*r);
        } else {
            ASSERT_FALSE(s) << c.name;
            EXPECT_EQ(s.message().rfind(c.error, 0), 0u) << c.name << " -> " << s.message();
            // A failed check must delete the package's own folder, not just the file.
            EXPECT_FALSE(fs::exists(r->folder)) << c.name << ": a refused package is removed";
        }
        EXPECT_TRUE(parent_empty()) << c.name;
    }

    // A legacy signature is checked against the bytes read back from the file.
    for (const char* name : {"legacy.sig"}) {
        auto r = get(source("/pkg.tar.gz"));
        ASSERT_TRUE(r) << r.message();
        // Flipping the low bit of byte 10 keeps the size unchanged, so only a check of the file's
        // bytes can notice the edit.
        std::string changed = kBody;
        changed[10] ^= 1;
        std::ofstream(r->file, std::ios::binary | std::ios::trunc) << changed;
        Status s = verify_package(*key, sig(name), *r, "1.4.0");
        EXPECT_FALSE(s) << name;
        EXPECT_TRUE(parent_empty()) << name;
    }
}

TEST(ContentLength, ReadsOnlyADecimalNumber) {
    struct Case {
        const char* value;
        std::optional<uint64_t> length;
    };
    // Whitespace around the digits is allowed. 18446744073709551615 is the largest uint64_t, and
    // one more overflows. Signs, inner spaces, lists and hex are rejected.
    const Case cases[] = {
        {"300", 300},        {" 300\t", 300},   {"0", 0},
        {"18446744073709551615", 18446744073709551615ull},
        {"18446744073709551616", std::nullopt}, {"", std::nullopt},
        {"-1", std::nullopt}, {"+300", std::nullopt}, {"3 00", std::nullopt},
        {"300, 300", std::nullopt}, {"0x10", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_content_length(c.value), c.length) << "\"" << c.value << "\"";
}

}  // namespace
}  // namespace dz
