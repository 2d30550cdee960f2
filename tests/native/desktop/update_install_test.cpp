// Installing an update against the loopback HTTPS feed server: the package
// streamed with its progress sent to every window, its minisign signature
// checked with the program's key, unpacked, and the installer started in
// passive mode, after which the program asks to end. Signatures and keys
// are made at test time with the minisign tool; the installer start is
// recorded instead of run.

#include "data_folder_fixture.h"
#include "fake_shell.h"
#include "feed_server.h"
#include "platform/linux/curl_https_get.h"
#include "updates/package_unpack.h"
#include "updates/update_install.h"
#include "updates/update_services.h"
#include "util/base64.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <mutex>

namespace dz {
namespace {

namespace fs = std::filesystem;

// Reads a whole file as raw bytes into a string.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// All three streams are redirected, so the tools' output and prompts stay out of the test log. An
// ASSERT inside this helper ends only the helper, not the calling test.
void run(const std::string& command) {
    ASSERT_EQ(std::system((command + " </dev/null >/dev/null 2>&1").c_str()), 0) << command;
}

// Base64 of raw bytes. It is used for the public key file and for each signature file embedded in
// a feed.
std::string b64(const std::string& bytes) {
    return base64_encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Archives made with Python's tarfile: members as (name, kind, body), kind
// "file", "exec", "dir" or "symlink" (body is the link's target).
void make_archive(const fs::path& out, const std::vector<std::array<std::string, 3>>& members) {
    // The script writes a gzip tar in GNU format. Each name and body go through Json dump, so the
    // text between quotes arrives as a valid Python string literal.
    std::string script = "import io,sys,tarfile\nt=tarfile.open(sys.argv[1],'w:gz',format=tarfile.GNU_FORMAT)\n";
    for (const auto& [name, kind, body] : members) {
        script += "i=tarfile.TarInfo(" + Json(name).dump() + ")\n";
        if (kind == "dir") {
            // Folders are added with mode 0755 and no body.
            script += "i.type=tarfile.DIRTYPE\ni.mode=0o755\nt.addfile(i)\n";
        } else if (kind == "symlink") {
            script += "i.type=tarfile.SYMTYPE\ni.linkname=" + Json(body).dump() + "\nt.addfile(i)\n";
        } else {
            // The body is encoded to bytes and the size taken from them. "exec" members get 0755
            // and plain files 0644.
            script += "b=" + Json(body).dump() + ".encode()\ni.size=len(b)\ni.mode=" +
                      (kind == "exec" ? "0o755" : "0o644") + "\nt.addfile(i,io.BytesIO(b))\n";
        }
    }
    script += "t.close()\n";
    // The script is written beside the archive as <archive>.py and run with python3. Both paths
    // are single-quoted.
    std::ofstream(out.string() + ".py") << script;
    run("python3 '" + out.string() + ".py' '" + out.string() + "'");
}

// Keys, archives and signatures are made once for the whole suite. Each test gets its own parent
// folder, fake shell, state registry and app.
class UpdateInstall : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new test::TempFolder();
        server_ = new test::FeedServer(folder_->path());
        const fs::path d = folder_->path();
        const fs::path www = d / "www";
        const std::string q = "'" + d.string() + "/";
        // -W makes a key pair whose secret key has no password. Pair a is the one the program
        // trusts, and pair b exists only to sign with a wrong key.
        run("minisign -G -W -p " + q + "a.pub' -s " + q + "a.key'");
        run("minisign -G -W -p " + q + "b.pub' -s " + q + "b.key'");
        // The names start with "./" as many tar tools write them. The 200000-byte notes file is
        // read back later to show the unpack is complete.
        make_archive(www / "good.tar.gz", {{"./", "dir", ""},
                                           {"./devoduzor", "exec", "#!/bin/sh\necho new\n"},
                                           {"./install-update", "exec", "#!/bin/sh\nexit 0\n"},
                                           {"./share", "dir", ""},
                                           {"./share/notes.txt", "file", std::string(200000, 'n')}});
        // This package has the program but no install-update member.
        make_archive(www / "no-installer.tar.gz", {{"devoduzor", "exec", "#!/bin/sh\n"}});
        // Unpacking "../escaped" would land outside the destination folder.
        make_archive(www / "escape.tar.gz",
                     {{"install-update", "exec", "#!/bin/sh\n"}, {"../escaped", "file", "x"}});
        std::string tampered = slurp(www / "good.tar.gz");
        // Flipping one bit in the middle keeps the size but changes the bytes, so good.sig no
        // longer verifies.
        tampered[tampered.size() / 2] ^= 0x01;
        std::ofstream(www / "tampered.tar.gz", std::ios::binary) << tampered;
        // Each signature carries the trusted comment "version:<v>\tfile:<name>". other-version.sig
        // says 1.5.0 while its feed offers 1.4.0.
        auto sign = [&](const std::string& key, const std::string& file, const std::string& out,
                        const std::string& version) {
            run("minisign -S -s " + q + key + "' -m '" + (www / file).string() + "' -x " + q + out + "' -t 'version:" +
                version + "\tfile:" + file + "'");
        };
        sign("a.key", "good.tar.gz", "good.sig", "1.4.0");
        sign("b.key", "good.tar.gz", "other-key.sig", "1.4.0");
        sign("a.key", "good.tar.gz", "other-version.sig", "1.5.0");
        sign("a.key", "no-installer.tar.gz", "no-installer.sig", "1.4.0");
        sign("a.key", "escape.tar.gz", "escape.sig", "1.4.0");
        // The size of good.tar.gz becomes the expected progress total and the final downloaded
        // count.
        package_size_ = fs::file_size(www / "good.tar.gz");
    }
    static void TearDownTestSuite() {
        delete server_;
        delete folder_;
    }

    void SetUp() override {
        // The current version is 1.3.5. max_package_bytes is 1048576, above the size of every
        // archive served. The download and install folders lie inside the per-test parent.
        auto s = std::make_unique<UpdateServices>();
        s->app_version = "1.3.5";
        s->source.ca_file = server_->ca().string();
        s->public_key_b64 = b64(slurp(folder_->path() / "a.pub"));
        s->max_package_bytes = 1 << 20;
        s->download_parent = parent_.path() / "updates";
        s->install_prefix = parent_.path() / "prefix";
        s->get = curl_https_get;
        s->stream = curl_https_stream;
        // The installer is recorded instead of run. It returns installer_result_, so a test can
        // make the start fail.
        s->start_installer = [this](const InstallerCommand& c) {
            started_.push_back(c);
            // What the installer would copy must be there when it starts.
            EXPECT_TRUE(fs::is_regular_file(c.program));
            // args[2] is the folder given after --source.
            EXPECT_TRUE(fs::is_regular_file(fs::path(c.args.at(2)) / "devoduzor"));
            return installer_result_;
        };
        // The registry owns the services. services_ points into it, so tests can change fields
        // after SetUp.
        services_ = &states_.manage(std::move(s));
    }

    // Serves a feed offering `version` with the package at `url` and the
    // signature file `sig`, and installs from it.
    Status install(const std::string& version, const std::string& url, const std::string& sig) {
        // A static counter gives each feed a fresh name for the whole process, so a name served
        // earlier is never reused.
        static int n = 0;
        const std::string name = "feed-" + std::to_string(++n) + ".json";
        Json feed = {{"version", version},
                     {"notes", "Novidades"},
                     {"platforms",
                      {{"linux-x86_64", {{"url", url}, {"signature", b64(slurp(folder_->path() / sig))}}}}}};
        server_->put(name, feed.dump());
        services_->source.feed_url = server_->url("/" + name);
        // Events and starts are cleared, so each call sees only its own progress and installer
        // starts.
        shell_.events.clear();
        started_.clear();
        return install_update(app_);
    }
    std::vector<Json> progress() const {
        std::vector<Json> out;
        // Every progress event must carry an empty target.
        for (const auto& e : shell_.events_named("app_update_progress")) {
            EXPECT_EQ(e.target, "");
            out.push_back(e.payload);
        }
        return out;
    }
    bool nothing_left() const {
        // A download parent that is absent or empty counts as nothing left behind.
        const fs::path d = services_->download_parent;
        return !fs::exists(d) || fs::is_empty(d);
    }

    // Being inline static, this member needs no definition outside the class, unlike folder_ and
    // server_.
    static inline uint64_t package_size_ = 0;
    static test::TempFolder* folder_;
    static test::FeedServer* server_;
    test::TempFolder parent_;
    test::FakeShell shell_;
    StateRegistry states_;
    // app_ is declared after shell_ and states_, so both exist before it is constructed.
    App app_{shell_, states_};
    UpdateServices* services_ = nullptr;
    std::vector<InstallerCommand> started_;
    Status installer_result_ = Status::ok();
};
test::TempFolder* UpdateInstall::folder_ = nullptr;
test::FeedServer* UpdateInstall::server_ = nullptr;

TEST_F(UpdateInstall, AGoodPackageStartsItsInstallerPassivelyAndEndsTheProgram) {
    struct Case {
        std::string path;
        Json total;
    };
    const Case cases[] = {
        {"/good.tar.gz", Json(package_size_)},
        {"/no-length/good.tar.gz", Json(nullptr)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // -1 marks "not asked to end". Success must set it to 0.
        shell_.exit_code = -1;
        Status s = install("1.4.0", server_->url(c.path), "good.sig");
        ASSERT_TRUE(s) << s.message();
        auto seen = progress();
        ASSERT_FALSE(seen.empty());
        uint64_t last = 0;
        for (const auto& p : seen) {
            // The payload must serialize with "downloaded" as its first key.
            EXPECT_EQ(p.dump().find("{\"downloaded\":"), 0u) << p.dump();
            // The counts must rise strictly, and the last one must equal the package size.
            EXPECT_GT(p["downloaded"].get<uint64_t>(), last);
            last = p["downloaded"].get<uint64_t>();
            EXPECT_EQ(p["total"], c.total);
        }
        EXPECT_EQ(last, package_size_);
        ASSERT_EQ(started_.size(), 1u);
        const auto& cmd = started_[0];
        EXPECT_EQ(cmd.program.filename(), "install-update");
        ASSERT_EQ(cmd.args.size(), 7u);
        EXPECT_EQ(cmd.args[0], "--passive");
        EXPECT_EQ(cmd.args[1], "--source");
        // The source folder lies two levels below download_parent.
        EXPECT_EQ(fs::path(cmd.args[2]).parent_path().parent_path(), services_->download_parent);
        EXPECT_EQ(slurp(fs::path(cmd.args[2]) / "share" / "notes.txt"), std::string(200000, 'n'));
        EXPECT_EQ(cmd.args[3], "--prefix");
        EXPECT_EQ(cmd.args[4], services_->install_prefix.string());
        EXPECT_EQ(cmd.args[5], "--wait");
        // --wait names this very process.
        EXPECT_EQ(cmd.args[6], std::to_string(::getpid()));
        struct stat st {};
        ASSERT_EQ(::stat(cmd.program.c_str(), &st), 0);
        // Both the installer and the folder holding the unpacked source must be owner-only, 0700.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        ASSERT_EQ(::stat(fs::path(cmd.args[2]).parent_path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(shell_.exit_code, 0);
        // A successful install leaves the package for the installer, so it is removed here before
        // the emptiness check.
        remove_leftover_packages(services_->download_parent);
        EXPECT_TRUE(nothing_left());
    }
}

TEST_F(UpdateInstall, EveryRefusalLeavesNothingAndStartsNothing) {
    struct Case {
        std::string name;
        std::string version;
        std::string url;  // a path on the server, or a whole URL
        std::string sig;
        std::string error;  // empty: any text
        bool progress_sent;
    };
    const std::string port_url = server_->url("/good.tar.gz");
    const Case cases[] = {
        {"nothing newer", "1.3.5", "/good.tar.gz", "good.sig", "No update is currently available", false},
        {"404", "1.4.0", "/missing.tar.gz", "good.sig", "Download request failed with status: 404 Not Found", false},
        {"a length longer than the body", "1.4.0", "/long-length/good.tar.gz", "good.sig", "", true},
        {"tampered package", "1.4.0", "/tampered.tar.gz", "good.sig", "", true},
        {"another key", "1.4.0", "/good.tar.gz", "other-key.sig", "", true},
        {"signed for another version", "1.4.0", "/good.tar.gz", "other-version.sig", "", true},
        {"http package", "1.4.0", "http" + port_url.substr(5), "good.sig", "The update address is not an https URL",
         false},
        {"no installer inside", "1.4.0", "/no-installer.tar.gz", "no-installer.sig",
         "The update package holds no installer", true},
        {"a member outside the package", "1.4.0", "/escape.tar.gz", "escape.sig", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shell_.exit_code = -1;
        // Case URLs that start with "/" are paths on the test server. Any other URL is used whole.
        const std::string url = c.url.starts_with("/") ? server_->url(c.url) : c.url;
        Status s = install(c.version, url, c.sig);
        ASSERT_FALSE(s);
        if (!c.error.empty()) {
            EXPECT_EQ(s.message(), c.error);
        }
        EXPECT_EQ(s.message().find('\n'), std::string::npos);
        // Progress is expected only for cases that fail after the download has begun.
        EXPECT_EQ(!progress().empty(), c.progress_sent);
        EXPECT_TRUE(started_.empty());
        EXPECT_EQ(shell_.exit_code, -1);
        EXPECT_TRUE(nothing_left());
        // The escape case must not write "escaped" beside the folders.
        EXPECT_FALSE(fs::exists(parent_.path() / "escaped"));
    }
}

TEST_F(UpdateInstall, AnInstallerThatCannotStartIsTheErrorAndTheProgramGoesOn) {
    // The start error's text is passed through unchanged. The program is not asked to end, and the
    // package is removed.
    installer_result_ = Status::fail("Permission denied (os error 13)");
    Status s = install("1.4.0", server_->url("/good.tar.gz"), "good.sig");
    EXPECT_EQ(s.message(), "Permission denied (os error 13)");
    EXPECT_EQ(shell_.exit_code, -1);
    EXPECT_TRUE(nothing_left());
}

// Two installations at once would start two installers into one folder:
// the second is refused while the first runs. The first, still fetching its
// package, stops when told to, and the next one goes ahead.
TEST_F(UpdateInstall, ASecondInstallWhileOneRunsIsRefusedAndADownloadCanBeCancelled) {
    EXPECT_FALSE(cancel_update_download()) << "no installation runs";
    std::promise<void> downloading;
    std::once_flag once;
    // The wrapped stream signals its first call. call_once guards the promise, because setting it
    // twice would throw.
    services_->stream = [&](const GetRequest& r, const HttpsChunk& on_chunk) {
        std::call_once(once, [&] { downloading.set_value(); });
        return curl_https_stream(r, on_chunk);
    };
    // half the package, then nothing: the download stays in flight
    auto first = std::async(std::launch::async,
                            [&] { return install("1.4.0", server_->url("/stall-body/good.tar.gz"), "good.sig"); });
    // The second install starts only once the first is downloading, so it is sure to meet a
    // running one.
    downloading.get_future().wait();
    Status second = install_update(app_);
    EXPECT_EQ(second.message(), kInstallAlreadyRunning);
    // true means a download was running and has been told to stop.
    EXPECT_TRUE(cancel_update_download());
    Status s = first.get();
    EXPECT_EQ(s.message(), kDownloadCancelled);
    EXPECT_TRUE(started_.empty());
    EXPECT_EQ(shell_.exit_code, -1);
    EXPECT_TRUE(nothing_left());
    EXPECT_FALSE(cancel_update_download()) << "nothing runs any more";

    // The real stream is restored, so the next install proves the refusal and the cancel left no
    // lock behind.
    services_->stream = curl_https_stream;
    Status again = install("1.4.0", server_->url("/good.tar.gz"), "good.sig");
    EXPECT_TRUE(again) << again.message();
    EXPECT_EQ(started_.size(), 1u);
    remove_leftover_packages(services_->download_parent);
}

// Past its download an installation is no longer cancelled: the package is
// verified and its installer started.
TEST_F(UpdateInstall, ACancelAfterTheDownloadChangesNothing) {
    bool answered = true;
    services_->start_installer = [&](const InstallerCommand& c) {
        // This cancel is called from inside start_installer, after the download is done. It must
        // answer false and change nothing.
        answered = cancel_update_download();
        started_.push_back(c);
        return Status::ok();
    };
    Status s = install("1.4.0", server_->url("/good.tar.gz"), "good.sig");
    EXPECT_TRUE(s) << s.message();
    EXPECT_FALSE(answered);
    EXPECT_EQ(started_.size(), 1u);
    remove_leftover_packages(services_->download_parent);
}

TEST(PackageUnpack, MemberNames) {
    struct Case {
        std::string name;
        bool safe;
    };
    // A leading "./" and a trailing slash are accepted, but "a/./b" is refused. So are empty and
    // bare "./" names, absolute paths, any ".." step, empty components, backslashes and embedded
    // NUL.
    const Case cases[] = {
        {"devoduzor", true},
        {"./devoduzor", true},
        {"share/a.txt", true},
        {"share/", true},
        {"", false},
        {"./", false},
        {"/etc/passwd", false},
        {"../x", false},
        {"a/../../x", false},
        {"a/..", false},
        {"a//b", false},
        {"a/./b", false},
        {"a\\..\\b", false},
        {std::string("a\0b", 3), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(safe_member_name(c.name), c.safe);
    }
}

TEST(PackageUnpack, TakesPlainFilesAndFoldersOnly) {
    test::TempFolder t;
    struct Case {
        std::string name;
        std::vector<std::array<std::string, 3>> members;
        bool ok;
    };
    const Case cases[] = {
        {"plain", {{"bin", "dir", ""}, {"bin/run", "exec", "#!/bin/sh\n"}, {"readme", "file", "hi"}}, true},
        {"absolute", {{"/tmp/dz-absolute", "file", "x"}}, false},
        {"parent step", {{"a", "dir", ""}, {"a/../../up", "file", "x"}}, false},
        {"symlink", {{"link", "symlink", "/etc"}}, false},
        {"file through a folder that is a file", {{"a", "file", "x"}, {"a/b", "file", "y"}}, false},
        {"the same file twice", {{"a", "file", "x"}, {"a", "file", "y"}}, false},
        {"too large", {{"big", "file", std::string(5000, 'x')}}, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a numbered archive and destination, so d1 below is the "plain" case.
        const fs::path archive = t.path() / ("a" + std::to_string(++n) + ".tar.gz");
        make_archive(archive, c.members);
        const fs::path dest = t.path() / ("d" + std::to_string(n));
        fs::create_directory(dest);
        Status s = unpack_package(archive, dest, 4096);
        EXPECT_EQ(s.is_ok(), c.ok) << s.message();
        if (!c.ok) {
            // A refusal must leave the destination empty, even when earlier members were already
            // written, as with "a" in the parent-step case.
            EXPECT_TRUE(fs::is_empty(dest));
            EXPECT_EQ(s.message().rfind("The update package could not be unpacked: ", 0), 0u) << s.message();
        }
    }
    EXPECT_FALSE(fs::exists("/tmp/dz-absolute"));
    struct stat st {};
    ASSERT_EQ(::stat((t.path() / "d1" / "bin" / "run").c_str(), &st), 0);
    // Group and other bits are dropped: exec 0755 becomes 0700 and file 0644 becomes 0600.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((t.path() / "d1" / "readme").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(slurp(t.path() / "d1" / "readme"), "hi");

    // A damaged or cut archive.
    const fs::path good = t.path() / "a1.tar.gz";
    std::string bytes = slurp(good);
    // The first half of the plain archive is a cut gzip stream, and it must fail without writing
    // anything.
    std::ofstream(t.path() / "cut.tar.gz", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    fs::create_directory(t.path() / "cut");
    EXPECT_FALSE(unpack_package(t.path() / "cut.tar.gz", t.path() / "cut", 4096));
    EXPECT_TRUE(fs::is_empty(t.path() / "cut"));
}

// The installer shipped in every package, run for real on folders of the
// test's own.
TEST(InstallUpdateScript, ReplacesThePrefixWholeAndStartsTheNewProgram) {
    // DZ_SOURCE_DIR locates the script in the source tree, so the script itself is what runs.
    const std::string script = std::string(DZ_SOURCE_DIR) + "/scripts/install-update";
    struct Case {
        std::string name;
        bool prefix_exists;
        bool program_in_source;
        bool installed;
    };
    const Case cases[] = {
        {"over an older version", true, true, true},
        {"first install", false, true, true},
        {"a source without the program", true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder t;
        const fs::path source = t.path() / "source";
        const fs::path prefix = t.path() / "lib" / "devoduzor";
        const fs::path started = t.path() / "started";
        fs::create_directories(source / "share");
        std::ofstream(source / "share" / "new.txt") << "new";
        if (c.program_in_source) {
            std::ofstream(source / "devoduzor") << "#!/bin/sh\necho \"$0\" > '" << started.string() << "'\n";
            fs::permissions(source / "devoduzor", fs::perms::owner_all);
        }
        if (c.prefix_exists) {
            fs::create_directories(prefix);
            std::ofstream(prefix / "old.txt") << "old";
        }
        // A process that has ended stands for the program the installer waits for.
        pid_t gone = fork();
        // The child exits at once and is reaped, so --wait gets the pid of a process that has
        // already ended.
        if (gone == 0) _exit(0);
        waitpid(gone, nullptr, 0);
        const std::string command = "'" + script + "' --passive --source '" + source.string() + "' --prefix '" +
                                    prefix.string() + "' --wait " + std::to_string(gone);
        const int rc = std::system((command + " </dev/null >/dev/null 2>&1").c_str());
        // The script must exit 0 exactly when it installed.
        EXPECT_EQ(rc == 0, c.installed) << rc;
        if (c.installed) {
            EXPECT_EQ(slurp(prefix / "share" / "new.txt"), "new");
            EXPECT_FALSE(fs::exists(prefix / "old.txt"));
            EXPECT_EQ(slurp(started), (prefix / "devoduzor").string() + "\n");
        } else {
            // A failed install keeps the old prefix untouched and starts nothing.
            EXPECT_EQ(slurp(prefix / "old.txt"), "old");
            EXPECT_FALSE(fs::exists(started));
        }
        // Nothing staged is left beside the prefix.
        for (const auto& e : fs::directory_iterator(prefix.parent_path()))
            EXPECT_EQ(e.path().filename(), "devoduzor");
    }
}

}  // namespace
}  // namespace dz
