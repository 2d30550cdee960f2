// Kills a process in the middle of saving the data store, again and again,
// and checks that data.json is always one whole document: the old or the new.

#include "app/data_store.h"

#include "data_folder_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace dz {
namespace {

Json document(char fill, int version) {
    Json doc = Json::object();
    doc["version"] = version;
    doc["clips"] = Json::array();
    // Large enough that a write takes a while, so kills land inside it.
    for (int i = 0; i < 8; ++i) doc["clips"].push_back({{"id", i}, {"thumb", std::string(128 * 1024, fill)}});
    return doc;
}

TEST(DataStoreCrash, AKilledSaveLeavesTheOldOrTheNewDocument) {
    // On a memory file system flushing costs nothing, so the kills land in
    // the writing itself rather than in waiting for the disk.
    std::error_code ec;
    const bool shm = std::filesystem::is_directory("/dev/shm", ec);
    test::TempFolder t(shm ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path());
    const Json a = document('a', 1), b = document('b', 2);
    const std::string a_text = stored_form(a), b_text = stored_form(b);

    // How long one save takes here, so the kills spread over a few saves.
    auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(save_document(t.path(), a));
    const auto one_save =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);

    std::mt19937 rng(20240611);
    std::uniform_int_distribution<long> delay_us(0, 3 * one_save.count() + 100);
    int kills = 0;
    for (int round = 0; round < 50; ++round) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            for (long i = 0;; ++i) {
                if (!save_document(t.path(), (i % 2) ? a : b)) ::_exit(3);
                if (i == 0) (void)!::write(ready[1], "r", 1);  // the first save is done: saving runs now
            }
        }
        ::close(ready[1]);
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the saving child failed before its first save";
        ::close(ready[0]);
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child stopped by itself, status " << status;
        ++kills;

        const std::string now = test::read_file(t.path() / "data.json");
        ASSERT_TRUE(now == a_text || now == b_text) << "round " << round << ": data.json holds " << now.size()
                                                    << " bytes of neither document";
        Result<Json> loaded = load_document(t.path());
        ASSERT_TRUE(loaded) << loaded.message();
        ASSERT_TRUE(loaded->is_object());
    }
    EXPECT_EQ(kills, 50);
}

}  // namespace
}  // namespace dz
