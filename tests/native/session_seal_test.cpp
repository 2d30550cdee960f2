/*
 * Tests sealing a session token under a SecretKey with an entropy label, and the stores that keep
 * such keys. seal_bytes and open_bytes work with one key: each seal uses a fresh nonce, and any
 * change of key, entropy or sealed bytes makes opening fail. FileSecretKeyStore keeps one private
 * key file that only obtain_key creates. protect_bytes and unprotect_bytes seal and open through a
 * store, while unprotect_with_every_key tries each key found and reports whether a store stayed
 * silent.
 */
#include "account/session_seal.h"

#include "data_folder_fixture.h"
#include "platform/fake/fake_secret_key_store.h"
#include "platform/file_secret_key_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace dz {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::mode_of;
using test::TempFolder;
using test::write_file;

// Fills every byte of a key with one value, so different fills give keys that cannot open each
// other's seals.
SecretKey key_of(uint8_t fill) {
    std::array<uint8_t, SecretKey::kSize> b;
    b.fill(fill);
    return SecretKey(b);
}

TEST(SessionSeal, RoundTripsAnyBytes) {
    // Includes empty text, a NUL and a 0xFF byte, and a 5000-byte run; each must open back
    // exactly.
    const std::string plains[] = {"", "t", "token-abc.def_123", std::string("\0\xFF\x01", 3), std::string(5000, 'x')};
    for (const auto& p : plains) {
        auto sealed = seal_bytes(key_of(1), p, SESSION_ENTROPY);
        ASSERT_TRUE(sealed);
        // Random cipher text may hold any short run of bytes; only a longer
        // plain text is a meaningful probe for a copy in clear.
        if (p.size() >= 8) {
            EXPECT_EQ(sealed->find(p), std::string::npos);
        }
        EXPECT_EQ(open_bytes(key_of(1), *sealed, SESSION_ENTROPY), p);
    }
    // A fresh nonce every time: the same token never seals to the same bytes.
    EXPECT_NE(seal_bytes(key_of(1), "same", SESSION_ENTROPY), seal_bytes(key_of(1), "same", SESSION_ENTROPY));
}

// Opening must fail with the wrong key, a different entropy string or an empty one, any single
// flipped bit, any truncation, and one extra trailing byte.
TEST(SessionSeal, OtherKeyOtherEntropyOrChangedBytesGiveNothing) {
    const std::string sealed = *seal_bytes(key_of(1), "secret-token", SESSION_ENTROPY);
    EXPECT_FALSE(open_bytes(key_of(2), sealed, SESSION_ENTROPY));
    EXPECT_FALSE(open_bytes(key_of(1), sealed, "DevoduZor.session.v1.sea1"));
    EXPECT_FALSE(open_bytes(key_of(1), sealed, ""));

    // One flipped bit anywhere: the format byte, the nonce, the cipher text, the tag.
    for (size_t at : {size_t{0}, size_t{1}, size_t{24}, size_t{25}, size_t{30}, sealed.size() - 1}) {
        std::string bad = sealed;
        bad[at] = static_cast<char>(bad[at] ^ 0x01);
        EXPECT_FALSE(open_bytes(key_of(1), bad, SESSION_ENTROPY)) << "byte " << at;
    }
    for (size_t len : {size_t{0}, size_t{1}, size_t{25}, size_t{40}, sealed.size() - 1}) {
        EXPECT_FALSE(open_bytes(key_of(1), sealed.substr(0, len), SESSION_ENTROPY)) << "cut to " << len;
    }
    EXPECT_FALSE(open_bytes(key_of(1), sealed + "x", SESSION_ENTROPY));
}

// find_key never creates anything. obtain_key writes exactly kSize bytes, with mode 0600 in a 0700
// folder, then returns the same key on every later call. A second store on the same path finds it
// as well.
TEST(FileSecretKeyStore, MakesAPrivateKeyOnceAndFindsItAgain) {
    TempFolder tmp;
    const fs::path path = tmp.path() / "config" / "devoduzor" / "session.key";
    FileSecretKeyStore store(path);

    EXPECT_FALSE(store.find_key());
    EXPECT_FALSE(fs::exists(path.parent_path())) << "finding never makes anything";

    auto made = store.obtain_key();
    ASSERT_TRUE(made);
    EXPECT_EQ(fs::file_size(path), SecretKey::kSize);
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_EQ(mode_of(path.parent_path()), 0700u);

    EXPECT_EQ(store.obtain_key(), made);
    FileSecretKeyStore other(path);
    EXPECT_EQ(other.find_key(), made);
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(path.parent_path())) ++entries;
    EXPECT_EQ(entries, 1u) << "no temporary file is left beside the key";
}

// A file of the wrong size counts as no key. obtain_key replaces it with a full key that a new
// store then finds.
TEST(FileSecretKeyStore, AFileOfTheWrongSizeIsNoKeyAndIsReplaced) {
    TempFolder tmp;
    const fs::path path = tmp.path() / "session.key";
    write_file(path, "short");
    FileSecretKeyStore store(path);
    EXPECT_FALSE(store.find_key());
    auto k = store.obtain_key();
    ASSERT_TRUE(k);
    EXPECT_EQ(FileSecretKeyStore(path).find_key(), k);
}

// obtain_key fails when a path component is a regular file, and also for an empty path.
TEST(FileSecretKeyStore, NoKeyWhereNoFileCanBeMade) {
    TempFolder tmp;
    write_file(tmp.path() / "blocker", "x");
    FileSecretKeyStore store(tmp.path() / "blocker" / "session.key");
    EXPECT_FALSE(store.obtain_key());
    FileSecretKeyStore none{fs::path()};
    EXPECT_FALSE(none.obtain_key());
}

// XDG_CONFIG_HOME is used only when it is absolute. Otherwise, including when it is unset, the key
// goes under HOME/.config.
TEST(FileSecretKeyStore, DefaultPathIsInTheConfigFolder) {
    ScopedEnv env;
    env.set("XDG_CONFIG_HOME", "/cfg");
    EXPECT_EQ(default_session_key_path(), fs::path("/cfg/devoduzor/session.key"));
    env.set("XDG_CONFIG_HOME", "relative/cfg");  // not absolute: ignored
    env.set("HOME", "/home/ana");
    EXPECT_EQ(default_session_key_path(), fs::path("/home/ana/.config/devoduzor/session.key"));
    env.set("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(default_session_key_path(), fs::path("/home/ana/.config/devoduzor/session.key"));
}

// unprotect_bytes on a store with no key fails without creating the key file; protect_bytes
// creates it.
TEST(ProtectBytes, SealsUnderTheStoredKeyAndUnprotectNeverMakesOne) {
    TempFolder tmp;
    const fs::path path = tmp.path() / "k" / "session.key";
    FileSecretKeyStore store(path);

    EXPECT_FALSE(unprotect_bytes(store, "anything", SESSION_ENTROPY));
    EXPECT_FALSE(fs::exists(path));

    auto sealed = protect_bytes(store, "tok", SESSION_ENTROPY);
    ASSERT_TRUE(sealed);
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(unprotect_bytes(store, *sealed, SESSION_ENTROPY), "tok");

    // A new key (another user, another machine): the old seal no longer opens.
    fs::remove(path);
    FileSecretKeyStore fresh(path);
    ASSERT_TRUE(fresh.obtain_key());
    EXPECT_FALSE(unprotect_bytes(fresh, *sealed, SESSION_ENTROPY));
}

// plain is set when any key opens the seal. unanswered is true only when no key opened it and some
// store was silent. unprotect_bytes returns the same plain in every case.
TEST(UnprotectWithEveryKey, TriesEachKeyAndTellsASilentStoreFromAWrongKey) {
    const std::string under_b = *seal_bytes(key_of(2), "tok-b", SESSION_ENTROPY);
    struct Case {
        const char* name;
        std::vector<SecretKey> keys;
        bool all_answered;
        std::optional<std::string> plain;
        bool unanswered;
    };
    const Case cases[] = {
        {"the second key opens it", {key_of(1), key_of(2)}, true, "tok-b", false},
        {"a key opens it though another store is silent", {key_of(2)}, false, "tok-b", false},
        {"no key opens it and every store answered", {key_of(1), key_of(3)}, true, std::nullopt, false},
        {"no key opens it and a store was silent", {key_of(1)}, false, std::nullopt, true},
        {"no key at all, a store was silent", {}, false, std::nullopt, true},
        {"no key at all", {}, true, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSecretKeyStore store(c.keys, c.all_answered);
        Unprotected u = unprotect_with_every_key(store, under_b, SESSION_ENTROPY);
        EXPECT_EQ(u.plain, c.plain);
        EXPECT_EQ(u.unanswered, c.unanswered);
        EXPECT_EQ(unprotect_bytes(store, under_b, SESSION_ENTROPY), c.plain);
    }
}

// A missing key file counts as an answer with no keys, so all_answered stays true. After
// obtain_key, exactly that one key is found.
TEST(FileSecretKeyStore, FindKeysAnswersForAMissingFileAndFindsAPresentOne) {
    TempFolder tmp;
    const fs::path path = tmp.path() / "k" / "session.key";
    FileSecretKeyStore store(path);
    KeySearch none = store.find_keys();
    EXPECT_TRUE(none.keys.empty());
    EXPECT_TRUE(none.all_answered) << "a missing file is an answer: no key";
    auto made = store.obtain_key();
    ASSERT_TRUE(made);
    KeySearch found = store.find_keys();
    EXPECT_EQ(found.keys, std::vector<SecretKey>{*made});
    EXPECT_TRUE(found.all_answered);
}

}  // namespace
}  // namespace dz
