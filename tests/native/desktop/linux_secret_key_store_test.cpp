#include "platform/linux/secret_key_store.h"

#include "data_folder_fixture.h"

#include <gtest/gtest.h>

namespace dz {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempFolder;

// No session bus to be found: the Secret Service fails and the key file
// beside the configuration serves instead.
TEST(LinuxSecretKeyStore, FallsBackToTheKeyFileWithoutASecretService) {
    ScopedEnv env;
    TempFolder tmp;
    env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (tmp.path() / "no-bus").string());
    env.set("DISPLAY", std::nullopt);
    const fs::path key_path = tmp.path() / "devoduzor" / "session.key";

    // A key file from an earlier run is found.
    FileSecretKeyStore earlier(key_path);
    auto existing = earlier.obtain_key();
    ASSERT_TRUE(existing);
    {
        LinuxSecretKeyStore store(key_path, std::chrono::seconds(2));
        KeySearch found = store.find_keys();
        EXPECT_EQ(found.keys, std::vector<SecretKey>{*existing});
        EXPECT_FALSE(found.all_answered) << "no Secret Service is no answer";
        EXPECT_EQ(store.obtain_key(), existing);
    }

    // Without one, a key is made in the file.
    fs::remove(key_path);
    LinuxSecretKeyStore store(key_path, std::chrono::seconds(2));
    EXPECT_TRUE(store.find_keys().keys.empty());
    auto made = store.obtain_key();
    ASSERT_TRUE(made);
    EXPECT_EQ(FileSecretKeyStore(key_path).find_key(), made);
}

}  // namespace
}  // namespace dz
