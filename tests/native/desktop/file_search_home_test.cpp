// The file search as the launcher uses it: the spotlight_files command
// through the real search worker process, over an index of a real folder
// standing in for the home. Names typed as users type them (without their
// accents, with _ in them), an index on a full disk and on a read-only
// home, a word found 40,000 times in one file, a name that is not UTF-8
// opened and previewed from its hit, and the reply the page tests replay
// (tests/fixtures/spotlight_files_reply.json) checked against what the
// command answers today.
//
// DZ_RECORD_FIXTURES=1 writes the fixture from the command instead of
// comparing with it.

#include "core/dispatcher.h"
#include "data_folder_fixture.h"
#include "fake_shell.h"
#include "files/files_commands.h"
#include "platform/fake/fake_file_opener.h"
#include "platform/linux/file_index/worker_protocol.h"
#include "settings/settings_state.h"
#include "spotlight/search_commands.h"
#include "spotlight/search_worker.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

namespace dz {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TempFolder;
using test::write_file;

const std::string kHelper = std::string(DZ_BINARY_DIR) + "/devoduzor-file-index";
const fs::path kFixture = fs::path(DZ_SOURCE_DIR) / "tests" / "fixtures" / "spotlight_files_reply.json";
// The home folder's path as the fixture writes it.
const std::string kFixtureHome = "/home/user";

struct Reply {
    bool ok = false;
    Json value;
};

class FileSearchHomeTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = home.path().string();
        fs::create_directories(home.path() / "Documents");
    }
    // Starts the program's side over a worker that indexes `home`; the
    // reply limit is the program's own.
    void start() { start_with(kHelper, {"--root", root, "--index", (cache.path() / "file-index.sqlite3").string()}); }
    void start_with(const std::string& program, std::vector<std::string> args) {
        WorkerLaunch launch = file_search_worker_launch();
        launch.program = program;
        launch.args = std::move(args);
        register_search_commands(table);
        register_files_commands(table);
        states.manage(std::make_unique<SettingsState>(Settings{}, "/nonexistent/settings.json"));
        opener = static_cast<fake::FakeFileOpener*>(
            &states.manage<FileOpener>(std::make_unique<fake::FakeFileOpener>()));
        workers = &states.manage(std::make_unique<SearchWorkers>(launch));
        ASSERT_TRUE(workers->warm());
    }
    Reply call(const std::string& command, Json args) {
        Reply r;
        Invocation inv{command, std::move(args), false, "spotlight", [&](bool ok, const Json& v) {
                           r.ok = ok;
                           r.value = v;
                       }};
        EXPECT_TRUE(dispatch_command(table, app, std::move(inv)));
        return r;
    }
    Reply files(const std::string& query) { return call("spotlight_files", {{"query", query}, {"seq", ++seq}}); }
    // Asks until `done` holds for a reply: the worker indexes the home on a
    // thread of its own after it is ready.
    Reply files_until(const std::string& query, const std::function<bool(const Json&)>& done,
                      std::chrono::seconds bound = 60s) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        Reply r;
        for (;;) {
            r = files(query);
            if ((r.ok && done(r.value)) || std::chrono::steady_clock::now() > deadline) return r;
            std::this_thread::sleep_for(20ms);
        }
    }
    static const Json* hit_named(const Json& reply, const std::string& name) {
        for (const Json& h : reply["hits"])
            if (h["name"] == name) return &h;
        return nullptr;
    }
    void set_mtime(const fs::path& p, int64_t ns) {
        const struct timespec times[2] = {{ns / 1000000000, ns % 1000000000}, {ns / 1000000000, ns % 1000000000}};
        ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    }

    TempFolder home, cache;
    std::string root;
    test::FakeShell shell;
    StateRegistry states;
    App app{shell, states};
    CommandTable table;
    SearchWorkers* workers = nullptr;
    fake::FakeFileOpener* opener = nullptr;
    uint64_t seq = 0;
};

// Names as a user types them: without their accents (a Turkish İ or ı as
// i), in any letter case, and with the _ - . that are part of the name.
TEST_F(FileSearchHomeTest, TypedNamesFindTheirFilesByName) {
    const fs::path docs = home.path() / "Documents";
    for (const char* name : {"f399_499.dat", "f399499-other.dat", "relatorio_final_v2.pdf", "Relatório Técnico.txt",
                             "orçamento 2024.ods", "İzmir notları.txt", "relatorio-final.pdf"})
        write_file(docs / name, "x");
    start();
    // Every file is in once a query on the dot they all have finds them.
    Reply all = files_until(".", [](const Json& v) { return v["hits"].size() == 7; });
    ASSERT_EQ(all.value["hits"].size(), 7u) << all.value.dump();

    struct Case {
        const char* query;
        std::vector<std::string> names;  // every name hit, in any order
    };
    const Case cases[] = {
        {"f399_499", {"f399_499.dat"}},
        {"relatorio_final", {"relatorio_final_v2.pdf"}},
        {"relatorio tecnico", {"Relatório Técnico.txt"}},
        {"tecnico", {"Relatório Técnico.txt"}},
        {"TÉCNICO", {"Relatório Técnico.txt"}},
        {"orcamento", {"orçamento 2024.ods"}},
        {"izmir", {"İzmir notları.txt"}},
        {"IZMIR notlari", {"İzmir notları.txt"}},
        {"relatorio-final", {"relatorio-final.pdf"}},
        {"f3_", {}},
        {"9_", {"f399_499.dat"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        Reply r = files(c.query);
        ASSERT_TRUE(r.ok) << r.value.dump();
        std::vector<std::string> names;
        for (const Json& h : r.value["hits"]) {
            EXPECT_EQ(h["content"], false) << h.dump();
            names.push_back(h["name"]);
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.names) << r.value.dump();
    }
}

// A small disk of `size` for the index: a tmpfs mounted on `where` for
// the test's life (detached at its end, the worker may still hold files
// there). Where mounting is not allowed, the worker is started under a
// file size limit of the same size instead.
class SmallDisk {
public:
    SmallDisk(const fs::path& where, const std::string& size) : where_(where) {
        fs::create_directories(where);
        mounted_ = ::mount("tmpfs", where.c_str(), "tmpfs", 0, ("mode=0700,size=" + size).c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return mounted_; }
    // Frees room: the tmpfs grows, or the worker's limit is lifted.
    bool grow(pid_t worker) {
        if (mounted_) return ::mount("tmpfs", where_.c_str(), "tmpfs", MS_REMOUNT, "size=64m") == 0;
        const struct rlimit none {RLIM_INFINITY, RLIM_INFINITY};
        return ::prlimit(worker, RLIMIT_FSIZE, &none, nullptr) == 0;
    }

private:
    fs::path where_;
    bool mounted_ = false;
};

TEST_F(FileSearchHomeTest, AFullDiskIsToldWithTheHitsAndIndexingResumesOnceThereIsRoom) {
    // Far more names than the small disk can index.
    const fs::path many = home.path() / "Documents" / "many";
    fs::create_directories(many);
    for (int i = 0; i < 8000; ++i) {
        char name[80];
        std::snprintf(name, sizeof name, "quarterly-statement-of-the-account-%05d.dat", i);
        write_file(many / name, "");
    }
    const fs::path disk = cache.path() / "disk";
    SmallDisk small(disk, "512k");
    const std::string index = (disk / "file-index.sqlite3").string();
    if (small.mounted())
        start_with(kHelper, {"--root", root, "--index", index});
    else
        start_with("/usr/bin/prlimit", {"--fsize=524288:unlimited", kHelper, "--root", root, "--index", index});

    // The writes fail: every reply says the list may lack files, and why.
    Reply full = files_until("statement", [](const Json& v) { return v.contains("incomplete"); });
    ASSERT_TRUE(full.ok) << full.value.dump();
    ASSERT_TRUE(full.value.contains("incomplete")) << full.value.dump().substr(0, 300);
    if (small.mounted())
        EXPECT_EQ(full.value["incomplete"], file_index::kIndexDiskFull);
    else
        EXPECT_TRUE(full.value["incomplete"] == file_index::kIndexDiskFull ||
                    full.value["incomplete"] == file_index::kIndexNotWritable)
            << full.value["incomplete"];

    // Room again: indexing resumes by itself, and a file made now is found.
    ASSERT_TRUE(small.grow(workers->running_pid()));
    write_file(home.path() / "Documents" / "after-the-disk-grew.txt", "x");
    Reply resumed = files_until(
        "after-the-disk", [](const Json& v) { return !v.contains("incomplete") && v["hits"].size() == 1; }, 120s);
    ASSERT_TRUE(resumed.ok) << resumed.value.dump();
    EXPECT_FALSE(resumed.value.contains("incomplete")) << resumed.value.dump();
    ASSERT_EQ(resumed.value["hits"].size(), 1u) << resumed.value.dump();
    Reply last = files_until("account-07999", [](const Json& v) { return v["hits"].size() == 1; });
    EXPECT_EQ(last.value["hits"].size(), 1u) << "the whole home is indexed: " << last.value.dump();
}

// No index can be made in the cache folder (a read-only home): the worker
// keeps its index in the session's runtime folder and answers.
TEST_F(FileSearchHomeTest, AReadOnlyCacheFolderKeepsTheIndexInTheRuntimeFolder) {
    write_file(home.path() / "Documents" / "zorblat-notes.txt", "x");
    const fs::path read_only = cache.path() / "read-only";
    fs::create_directories(read_only);
    bool mounted = ::mount("tmpfs", read_only.c_str(), "tmpfs", MS_RDONLY, "size=64k") == 0;
    struct Unmount {
        fs::path at;
        bool on;
        ~Unmount() {
            if (on) ::umount2(at.c_str(), MNT_DETACH);
        }
    } unmount{read_only, mounted};
    if (!mounted) {
        if (::geteuid() == 0) GTEST_SKIP() << "no read-only folder for root without mounting";
        ::chmod(read_only.c_str(), 0500);
    }
    TempFolder runtime;
    start_with("/usr/bin/env", {"XDG_CACHE_HOME=" + read_only.string(), "XDG_RUNTIME_DIR=" + runtime.path().string(),
                                kHelper, "--root", root});
    Reply r = files_until("zorblat", [](const Json& v) { return v["hits"].size() == 1; });
    ASSERT_TRUE(r.ok) << r.value.dump();
    ASSERT_EQ(r.value["hits"].size(), 1u) << r.value.dump();
    EXPECT_FALSE(r.value.contains("incomplete")) << r.value.dump();
    EXPECT_TRUE(fs::exists(runtime.path() / "DEVODUZOR" / "file-index.sqlite3"));
    struct stat st {};
    ASSERT_EQ(::stat((runtime.path() / "DEVODUZOR").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(FileSearchHomeTest, AWordFound40000TimesInOneFileIsAnsweredAndTheWorkerKept) {
    {
        std::ofstream out(home.path() / "Documents" / "common.txt");
        for (int i = 0; i < 40000; ++i) out << "zebulon and some other\n";
    }
    write_file(home.path() / "Documents" / "zebulon-index.md", "marker");
    start();
    // The marker's name hit says the walk has reached the folder.
    Reply ready = files_until("zebulon-index", [](const Json& r) { return hit_named(r, "zebulon-index.md"); });
    ASSERT_TRUE(ready.ok) << ready.value.dump();
    const pid_t pid = workers->running_pid();

    Reply r = files("zebulon");
    ASSERT_TRUE(r.ok) << r.value.dump();
    const Json* common = hit_named(r.value, "common.txt");
    ASSERT_TRUE(common) << r.value.dump().substr(0, 400);
    EXPECT_EQ((*common)["content"], true);
    EXPECT_EQ((*common)["snippet"].get<std::string>().substr(0, 23), "zebulon and some other\n");
    EXPECT_EQ(workers->running_pid(), pid) << "the worker and its index were kept";
}

TEST_F(FileSearchHomeTest, ANameThatIsNotUtf8IsPreviewedOpenedAndRevealedFromItsHit) {
    const fs::path latin1 = home.path() / "Documents" / "caf\xE9-zephyr.txt";
    write_file(latin1, "bytes of a latin-1 name");
    start();
    Reply r = files_until("zephyr", [](const Json& v) { return !v["hits"].empty(); });
    ASSERT_TRUE(r.ok) << r.value.dump();
    ASSERT_EQ(r.value["hits"].size(), 1u) << r.value.dump();
    const Json hit = r.value["hits"][0];
    EXPECT_EQ(hit["path"], root + "/Documents/caf\xEF\xBF\xBD-zephyr.txt");
    ASSERT_TRUE(hit.contains("url"));
    // What the page sends back: the path it shows and the hit's URL.
    Json args = {{"path", hit["path"]}, {"url", hit["url"]}};
    Reply preview = call("spotlight_preview", args);
    ASSERT_TRUE(preview.ok) << preview.value.dump();
    EXPECT_EQ(preview.value["kind"], "text");
    EXPECT_EQ(preview.value["text"], "bytes of a latin-1 name");
    EXPECT_TRUE(call("open_path", args).ok);
    EXPECT_TRUE(call("reveal_path", args).ok);
    EXPECT_EQ(opener->opened, std::vector<std::string>{latin1.string()});
    EXPECT_EQ(opener->revealed, std::vector<std::string>{latin1.string()});
    // The shown path alone names no file.
    Reply shown = call("open_path", {{"path", hit["path"]}});
    EXPECT_FALSE(shown.ok);
    EXPECT_EQ(shown.value, "O item não existe mais");
    // A URL of another kind is refused, not read as a path.
    EXPECT_FALSE(call("spotlight_preview", {{"path", hit["path"]}, {"url", "file://host" + latin1.string()}}).ok);
    EXPECT_EQ(opener->opened.size(), 1u);
}

// The reply to "zephyr" over a small home: three name hits (one of them a
// name that is not UTF-8) and a content hit, with fixed modification times.
TEST_F(FileSearchHomeTest, TheRecordedReplyIsWhatTheCommandAnswers) {
    const fs::path docs = home.path() / "Documents";
    write_file(docs / "zephyr-report.txt", "quarterly numbers");
    write_file(docs / "caf\xE9-zephyr.txt", "a name in latin-1");
    write_file(docs / "notes.md", "the zephyr project starts in May");
    fs::create_directories(docs / "zephyr plans");
    // 2025-03-14T09:26:53.5897932Z and days before it.
    const int64_t newest = 1741944413589793238LL, day = 86400LL * 1000000000LL;
    set_mtime(docs / "caf\xE9-zephyr.txt", newest);
    set_mtime(docs / "notes.md", newest - 28 * day);
    set_mtime(docs / "zephyr plans", newest - 198 * day);
    set_mtime(docs / "zephyr-report.txt", newest - 398 * day);
    start();
    Reply r = files_until("zephyr", [](const Json& v) { return v["hits"].size() == 4; });
    ASSERT_TRUE(r.ok) << r.value.dump();
    ASSERT_EQ(r.value["hits"].size(), 4u) << r.value.dump();

    // The temporary home becomes the fixture's, in paths and in URLs.
    Json reply = r.value;
    reply["seq"] = 1;
    const std::string url_root = file_index::file_url(root);
    const std::string url_home = file_index::file_url(kFixtureHome);
    for (Json& h : reply["hits"]) {
        std::string path = h["path"];
        ASSERT_EQ(path.rfind(root + "/", 0), 0u) << path;
        h["path"] = kFixtureHome + path.substr(root.size());
        if (h.contains("url")) {
            std::string url = h["url"];
            ASSERT_EQ(url.rfind(url_root + "/", 0), 0u) << url;
            h["url"] = url_home + url.substr(url_root.size());
        }
    }
    Json fixture = Json::object();
    fixture["query"] = "zephyr";
    fixture["reply"] = reply;
    if (const char* record = std::getenv("DZ_RECORD_FIXTURES"); record && std::string(record) == "1") {
        std::ofstream(kFixture) << fixture.dump(2) << "\n";
        GTEST_SKIP() << "recorded " << kFixture;
    }
    std::ifstream in(kFixture);
    ASSERT_TRUE(in) << kFixture;
    Json recorded = Json::parse(in);
    EXPECT_EQ(recorded, fixture) << "the command now answers:\n"
                                 << fixture.dump(2) << "\nrecord it again with DZ_RECORD_FIXTURES=1";
}

// The program's data folder and caches in folders of the home that are not
// hidden, where APPDATA and XDG_CACHE_HOME put them: what they hold (a
// cleared clip's copy among it) is never found.
TEST_F(FileSearchHomeTest, TheProgramsOwnFoldersInTheHomeAreNeverFound) {
    test::ScopedEnv env;
    env.set("APPDATA", root + "/Meus Dados");
    env.set("XDG_CACHE_HOME", root + "/Cache");
    const fs::path data = home.path() / "Meus Dados" / "DEVODUZOR";
    fs::create_directories(data / "drag");
    fs::create_directories(home.path() / "Cache" / "DEVODUZOR");
    write_file(data / "data.json", R"({"clips":[{"id":3,"text":"quixotesco"}]})");
    write_file(data / "account.json", R"({"email":"quixotesco@example.test"})");
    write_file(data / "drag" / "morvek-3.txt", "quixotesco");
    write_file(home.path() / "Cache" / "DEVODUZOR" / "notes.txt", "quixotesco");
    write_file(home.path() / "Meus Dados" / "lista.txt", "quixotesco");
    start();
    Reply r = files_until("quixotesco", [](const Json& v) { return !v["hits"].empty(); });
    ASSERT_TRUE(r.ok) << r.value.dump();
    std::vector<std::string> paths;
    for (const Json& h : r.value["hits"]) paths.push_back(h["path"]);
    EXPECT_EQ(paths, std::vector<std::string>{root + "/Meus Dados/lista.txt"}) << r.value.dump();
    for (const char* name : {"morvek", "account", "data"}) {
        Reply by_name = files(name);
        ASSERT_TRUE(by_name.ok);
        EXPECT_TRUE(by_name.value["hits"].empty()) << name << ": " << by_name.value.dump();
    }
}

}  // namespace
}  // namespace dz
