// The screen-recording detector: consent keys, OBS Studio's log, verdicts
// over consecutive seconds, and what a second publishes.

#include "core/dispatcher.h"
#include "data_folder_fixture.h"
#include "desktop/recording_detector.h"
#include "desktop/window_commands.h"
#include "desktop_fixture.h"
#include "platform/linux/linux_recording_sources.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <thread>

namespace dz {
namespace {

// File time of a Unix second.
uint64_t filetime(uint64_t unix_secs) { return (unix_secs + 11644473600ull) * 10000000ull; }

// As the cases show, '#' separates path parts. An executable path gives its file name with
// lowercase ".exe" endings removed, while an uppercase ".EXE" stays. Packaged names lose the part
// from "_". The screen sketch package maps to a fixed display name with or without that part, and
// other names pass through unchanged.
TEST(CaptureAppName, FromTheKeyName) {
    struct Case {
        const char* key;
        const char* name;
    } cases[] = {
        {"C:#Program Files#obs-studio#bin#64bit#obs64.exe", "obs64"},
        {"Microsoft.ScreenSketch_8wekyb3d8bbwe", "Ferramenta de Captura"},
        {"Microsoft.ScreenSketch", "Ferramenta de Captura"},
        {"Contoso.Recorder_abc123", "Contoso.Recorder"},
        {"C:#tools#rec.exe.exe", "rec"},
        {"C:#tools#REC.EXE", "REC.EXE"},
        {"graphicsCaptureProgrammatic", "graphicsCaptureProgrammatic"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(capture_app_name(c.key), c.name) << c.key;
}

TEST(CaptureConsents, KeysInUseSinceTheLastBoot) {
    const uint64_t boot = 1'800'000'000;
    ConsentKey root{"graphicsCaptureProgrammatic", std::nullopt, std::nullopt, {}};
    root.subkeys.push_back({"C:#obs#obs64.exe", filetime(boot + 100), 0, {}});
    root.subkeys.push_back({"Old.App_x", filetime(boot - 6), 0, {}});                 // before the boot
    root.subkeys.push_back({"Edge.App_x", filetime(boot - 5), 0, {}});                // within 5 s of it
    // A stop time other than 0 means the capture ended, so this key is left out.
    root.subkeys.push_back({"Stopped.App_x", filetime(boot + 10), filetime(boot + 20), {}});
    // A missing stop time is left out as well; only a stop of exactly 0 counts as in use.
    root.subkeys.push_back({"NoStop.App_x", filetime(boot + 10), std::nullopt, {}});
    root.subkeys.push_back({"Epoch.App_x", filetime(0), 0, {}});                        // not after 1970 + 1 s
    ConsentKey nested{"NonPackaged", std::nullopt, std::nullopt, {}};
    nested.subkeys.push_back({"C:#deep#rec.exe", filetime(boot + 50), 0, {}});
    // The nested key must be walked too, and it yields the third session, named from its own key.
    root.subkeys.push_back(nested);
    std::vector<CaptureSession> out;
    collect_capture_consents(root, root.name, boot, out);
    // Three of the eight keys pass (obs64, Edge.App and rec), in the order the tree lists them.
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].name, "obs64");
    EXPECT_EQ(out[0].start, boot + 100);
    EXPECT_EQ(out[1].name, "Edge.App");
    EXPECT_EQ(out[2].name, "rec");
}

TEST(CaptureConsents, ADeepTreeIsWalkedWithoutRecursion) {
    // A chain 100000 keys deep with one in-use key at the bottom, which a recursive walk could
    // overflow the stack on.
    ConsentKey root{"r", std::nullopt, std::nullopt, {}};
    ConsentKey* at = &root;
    for (int i = 0; i < 100000; ++i) {
        at->subkeys.push_back({"k", std::nullopt, std::nullopt, {}});
        at = &at->subkeys.back();
    }
    // A start after boot 0 and a stop of 0 make only the deepest key count.
    at->last_used_start = filetime(2'000'000'000);
    at->last_used_stop = 0;
    std::vector<CaptureSession> out;
    collect_capture_consents(root, "r", 0, out);
    EXPECT_EQ(out.size(), 1u);
    // Let the tree go without a recursive destructor run as deep.
    while (!root.subkeys.empty()) {
        // Each step moves the child's subkeys up into root, so the key destroyed each time has no
        // children left.
        ConsentKey next = std::move(root.subkeys.back());
        root.subkeys = std::move(next.subkeys);
    }
}

// 'since' is now minus the seconds from the last start line's time of day to the given local time,
// and only while no stop line follows and OBS is running.
TEST(ObsLog, RecordingStartTimeFromTheLastStartLine) {
    const int64_t now = 1'800'000'000;
    const std::string started = "10:00:00.000: ==== Recording Start ===============\n10:00:01.000: output\n";
    const std::string stopped = started + "10:05:00.000: ==== Recording Stop ================\n";
    struct Case {
        const char* what;
        std::string log;
        bool running;
        LocalTimeOfDay local;
        std::optional<uint64_t> since;
    } cases[] = {
        {"running for 90 s", started, true, {10, 1, 30}, now - 90},
        {"stopped", stopped, true, {10, 6, 0}, std::nullopt},
        {"started again after a stop", stopped + "11:00:00.500: ==== Recording Start ====\n", true, {11, 0, 5}, now - 5},
        {"OBS not running", started, false, {10, 1, 30}, std::nullopt},
        {"no start at all", "10:00:00.000: hello\n", true, {10, 1, 30}, std::nullopt},
        {"across midnight", "23:59:50.123: ==== Recording Start ====\n", true, {0, 0, 10}, now - 20},
        {"the first line of the text", "09:30:00: ==== Recording Start", true, {9, 30, 0}, now},
        {"a time that does not read", "9:30:00.0: ==== Recording Start ====\n", true, {9, 30, 0}, std::nullopt},
        {"a line shorter than a time", "\n1:2: ==== Recording Start", true, {9, 30, 0}, std::nullopt},
        {"letters in the time", "aa:bb:cc.000: ==== Recording Start", true, {9, 30, 0}, std::nullopt},
    };
    // Worked cases: 10:00:00.000 to 10:01:30 gives now - 90. 11:00:00.500 to 11:00:05 gives now -
    // 5, so fractions are dropped. 23:59:50 to 00:00:10 wraps a day and gives now - 20.
    for (const Case& c : cases) {
        bool asked = false;
        // The callback answers whether an OBS process is running.
        auto got = obs_recording_since(c.log, [&] { asked = true; return c.running; }, c.local, now);
        EXPECT_EQ(got, c.since) << c.what;
    }
    // A recording that began in the future of a wrong clock counts from 0.
    EXPECT_EQ(obs_recording_since(started, [] { return true; }, {10, 0, 10}, 5), std::optional<uint64_t>(0));
    // Processes are listed only when the log says a recording is on.
    bool asked = false;
    // After a stop line, the process callback must not be called at all.
    obs_recording_since(stopped, [&] { asked = true; return true; }, {10, 6, 0}, now);
    EXPECT_FALSE(asked);
}

TEST(ObsLog, ProcessNames) {
    // Accepted: bare obs in any case, or obs, obs64 or obs32 with .exe in any case. Helper
    // processes, a bare obs64 and names that merely contain obs are rejected.
    for (const char* n : {"obs", "OBS", "obs64.exe", "Obs32.EXE", "obs.exe"}) EXPECT_TRUE(is_obs_process(n)) << n;
    for (const char* n : {"obs-ffmpeg-mux", "obs64", "zobs", ""}) EXPECT_FALSE(is_obs_process(n)) << n;
}

// A verdict turns true only on the second consecutive second with captures. It picks the earliest
// start and keeps the first listed on a tie (First over Tie, both at 100). An empty second resets
// the count.
TEST(RecordingVerdict, TwoConsecutiveSecondsEarliestCaptureWins) {
    RecordingDetector d;
    const std::vector<CaptureSession> two{{"Later", 200}, {"First", 100}, {"Tie", 100}};
    EXPECT_EQ(recording_verdict(d, {}).dump(), R"({"recording":false})");
    EXPECT_EQ(recording_verdict(d, two).dump(), R"({"recording":false})") << "one second is not enough";
    EXPECT_EQ(recording_verdict(d, two).dump(), R"({"app":"First","recording":true,"since":100})");
    EXPECT_EQ(recording_verdict(d, {}).dump(), R"({"recording":false})");
    EXPECT_EQ(recording_verdict(d, two).dump(), R"({"recording":false})") << "the count starts again";
}

// Sources with fixed answers: consent keys by name, an optional log tail, a process list, and an
// uptime of 3600000 ms, one hour.
struct FakeSources : RecordingSources {
    std::map<std::string, ConsentKey> keys;
    std::optional<std::string> log;
    std::vector<std::string> processes;
    std::chrono::milliseconds up{3'600'000};
    // A name with no entry yields no key.
    std::optional<ConsentKey> consent_key(std::string_view cap) override {
        auto it = keys.find(std::string(cap));
        if (it == keys.end()) return std::nullopt;
        return it->second;
    }
    // Ignores the size limit and returns the whole log text as set.
    std::optional<std::string> obs_log_tail(size_t) override { return log; }
    std::optional<std::vector<std::string>> process_names() override { return processes; }
    std::chrono::milliseconds uptime() override { return up; }
};

// A wall-clock moment whose local time of day is hh:mm:ss.
WallTime local_moment(int hh, int mm, int ss) {
    std::tm tm{};
    tm.tm_year = 2026 - 1900;
    tm.tm_mon = 11;
    tm.tm_mday = 14;
    tm.tm_hour = hh;
    tm.tm_min = mm;
    tm.tm_sec = ss;
    // -1 lets mktime decide daylight saving itself, so the local time of day stays hh:mm:ss.
    tm.tm_isdst = -1;
    // Adding 999 ms places the moment at the end of that second, so any rounding down still reads
    // hh:mm:ss.
    return std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::milliseconds(999);
}

// The outcome and value handed to a command's reply callback.
struct Reply {
    bool ok = false;
    Json value;
};

struct RecordingTickTest : test::DesktopTest {
    FakeSources sources;
    RecordingDetector detector;
    CommandTable table;
    // Registers the desktop commands once, then invokes one with an empty object for the main
    // window. The reply is read right after handle_invoke returns, so the callback must have run
    // by then.
    Reply invoke_command(const std::string& name) {
        if (!table.find(name)) register_desktop_commands(table);
        Reply r;
        handle_invoke(table, app, Invocation{name, Json::object(), false, "main", [&](bool ok, const Json& v) {
                                                 r = {ok, v};
                                             }});
        return r;
    }
    // Copies the JSON text of the last published verdict out of the shared state.
    std::string snapshot() { return states.get<RecordingSnapshot>().json.with([](std::string& s) { return s; }); }
};

TEST_F(RecordingTickTest, ObsReplacesItsOwnConsentCaptureAndSinceComesFromOneClockReading) {
    // 12:00:30.999 local time, so the log's start at 12:00:00 lies 30 s back.
    WallTime now = local_moment(12, 0, 30);
    int64_t now_unix = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    ConsentKey cap{"graphicsCaptureProgrammatic", std::nullopt, std::nullopt, {}};
    // OBS's own consent entry, 40 s old, is earlier than the log's start. It must be replaced by
    // the log-based session rather than win as the earliest capture.
    cap.subkeys.push_back({"C:#obs#obs64.exe", filetime(static_cast<uint64_t>(now_unix - 40)), 0, {}});
    // A second capture, 10 s old and later than OBS's start, so OBS stays the earliest.
    cap.subkeys.push_back({"Snip.App_x", filetime(static_cast<uint64_t>(now_unix - 10)), 0, {}});
    sources.keys["graphicsCaptureProgrammatic"] = cap;
    sources.log = "12:00:00.000: ==== Recording Start ====\n";
    sources.processes = {"bash", "obs"};
    // The first tick publishes "not recording", since one second is not enough, and the second
    // tick publishes OBS.
    recording_tick(app, sources, detector, now);
    recording_tick(app, sources, detector, now + std::chrono::seconds(1));
    auto events = shell.events_named("screen_rec");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].payload.dump(), R"({"recording":false})");
    EXPECT_EQ(events[1].target, "main");
    // 12:00:01.999 is 31 s after the start line; since is the start itself.
    EXPECT_EQ(events[1].payload.dump(),
              R"({"app":"OBS Studio","recording":true,"since":)" + std::to_string(now_unix - 30) + "}");
    // The stored snapshot must hold exactly what was emitted.
    EXPECT_EQ(snapshot(), events[1].payload.dump());
}

TEST_F(RecordingTickTest, SettingsOffEndARecordingAndNothingRepeats) {
    WallTime now = local_moment(8, 0, 0);
    sources.log = "07:59:00.000: ==== Recording Start ====\n";
    sources.processes = {"obs"};
    recording_tick(app, sources, detector, now);
    recording_tick(app, sources, detector, now + std::chrono::seconds(1));
    set_settings([](Settings& s) { s.rec_indicator = false; });
    recording_tick(app, sources, detector, now + std::chrono::seconds(2));
    recording_tick(app, sources, detector, now + std::chrono::seconds(3));
    // Tick one gives false, tick two true, and tick three, with the indicator off, false. Tick
    // four would repeat false and publishes nothing, so there are three events.
    auto events = shell.events_named("screen_rec");
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2].payload.dump(), R"({"recording":false})");
}

TEST_F(RecordingTickTest, PoisonedSettingsCountAsOnAndAPoisonedSnapshotStillEmits) {
    // Both locks are poisoned: settings must still read as on, and the verdict must still be
    // emitted.
    settings->live.poison_for_test();
    states.get<RecordingSnapshot>().json.poison_for_test();
    WallTime now = local_moment(8, 0, 0);
    sources.log = "07:59:00.000: ==== Recording Start ====\n";
    sources.processes = {"obs"};
    recording_tick(app, sources, detector, now);
    recording_tick(app, sources, detector, now + std::chrono::seconds(1));
    auto events = shell.events_named("screen_rec");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].payload["recording"], Json(true));
}

TEST_F(RecordingTickTest, TheRecordingCommandAnswersTheLastVerdict) {
    // Before any tick, the command answers "not recording".
    Reply idle = invoke_command("get_recording_state");
    EXPECT_EQ(idle.value.dump(), R"({"recording":false})");
    WallTime now = local_moment(8, 0, 0);
    sources.log = "07:59:00.000: ==== Recording Start ====\n";
    sources.processes = {"obs"};
    recording_tick(app, sources, detector, now);
    recording_tick(app, sources, detector, now + std::chrono::seconds(1));
    // After two ticks, the command returns the same JSON as the last event.
    EXPECT_EQ(invoke_command("get_recording_state").value.dump(), shell.events_named("screen_rec").back().payload.dump());
}

// Sets (or, with no value, clears) an environment variable for one test and
// puts the old value back.
struct EnvVar {
    std::string name;
    std::optional<std::string> old;
    EnvVar(const char* n, std::optional<std::string> value) : name(n) {
        // Saves the old value before changing it, so the destructor can restore it or remove the
        // variable.
        if (const char* v = std::getenv(n)) old = v;
        if (value) setenv(n, value->c_str(), 1);
        else unsetenv(n);
    }
    ~EnvVar() {
        if (old) setenv(name.c_str(), old->c_str(), 1);
        else unsetenv(name.c_str());
    }
};

struct ObsFoldersTest : RecordingTickTest {
    // A root per process, so runs in parallel do not share folders.
    std::filesystem::path root = std::filesystem::temp_directory_path() / ("dz-obs-home-" + std::to_string(getpid()));
    std::filesystem::path home = root / "home";
    // The native logs folder sits under a fake config folder, and the Flatpak one under the fake
    // home's .var tree.
    std::filesystem::path native = root / "config" / "obs-studio" / "logs";
    std::filesystem::path flatpak = home / ".var" / "app" / "com.obsproject.Studio" / "config" / "obs-studio" / "logs";
    void SetUp() override {
        RecordingTickTest::SetUp();
        // Clears whatever an interrupted earlier run left behind.
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(native);
        std::filesystem::create_directories(flatpak);
    }
    void TearDown() override {
        std::filesystem::remove_all(root);
        RecordingTickTest::TearDown();
    }
    void write_log(const std::filesystem::path& dir, const char* name, const std::string& text, int age_s) {
        std::ofstream(dir / name) << text;
        // Backdates the file by age_s seconds, so each case decides which log is the newer one.
        std::filesystem::last_write_time(dir / name, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(age_s));
    }
};

TEST_F(ObsFoldersTest, TheFlatpaksLogIsReadBesideTheNativeOne) {
    EnvVar h("HOME", home.string());
    // With HOME and XDG_CONFIG_HOME both inside root, the reader sees both folders and takes the
    // newest log by write time.
    EnvVar c("XDG_CONFIG_HOME", (root / "config").string());
    struct Case {
        const char* what;
        int native_age, flatpak_age;  // seconds; -1: no log there
        const char* tail;
    } cases[] = {
        {"only the Flatpak's log", -1, 5, "flatpak"},
        {"the Flatpak's log is the newer", 50, 5, "flatpak"},
        {"the native log is the newer", 5, 50, "native"},
        {"only the native log", 5, -1, "native"},
    };
    for (const Case& k : cases) {
        // Folders are emptied for each case, so a log from the previous case cannot be the newest.
        std::filesystem::remove_all(native);
        std::filesystem::remove_all(flatpak);
        std::filesystem::create_directories(native);
        std::filesystem::create_directories(flatpak);
        if (k.native_age >= 0) write_log(native, "2026-12-14 08-00-00.txt", "log of native", k.native_age);
        if (k.flatpak_age >= 0) write_log(flatpak, "2026-12-14 09-00-00.txt", "log of flatpak", k.flatpak_age);
        auto tail = LinuxRecordingSources().obs_log_tail(262144);
        ASSERT_TRUE(tail.has_value()) << k.what;
        EXPECT_EQ(*tail, std::string("log of ") + k.tail) << k.what;
    }
}

TEST_F(ObsFoldersTest, ARecordingOfTheFlatpakIsShown) {
    EnvVar h("HOME", home.string());
    // With XDG_CONFIG_HOME unset, the log folders come from HOME alone.
    EnvVar c("XDG_CONFIG_HOME", std::nullopt);
    // The sandboxed OBS is an "obs" process like any other in the host's /proc.
    std::filesystem::path proc = root / "proc";
    std::filesystem::create_directories(proc / "4242");
    // The name ends in a newline, as /proc comm files do.
    std::ofstream(proc / "4242" / "comm") << "obs\n";
    WallTime now = local_moment(21, 0, 10);
    int64_t now_unix = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    // The start is 20:59:00.004. The second tick at 21:00:11.999 comes 71 s later, so since =
    // now_unix + 1 - 71 = now_unix - 70.
    write_log(flatpak, "2026-12-14 20-59-00.txt", "20:59:00.004: ==== Recording Start ====\n", 1);
    // Real folder discovery, paired with a fake /proc holding pid 4242 named obs.
    LinuxRecordingSources real(LinuxRecordingSources::obs_log_folders(), proc);
    recording_tick(app, real, detector, now);
    recording_tick(app, real, detector, now + std::chrono::seconds(1));
    auto events = shell.events_named("screen_rec");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].payload.dump(),
              R"({"app":"OBS Studio","recording":true,"since":)" + std::to_string(now_unix - 70) + "}");
}

// Counts the detector's looks at the logs; once told to stop, the next look
// ends the detector's thread.
class CountingObsSources : public LinuxRecordingSources {
public:
    using LinuxRecordingSources::LinuxRecordingSources;
    // Thrown from obs_log_tail to unwind watch_screen_recording, which is how this test ends its
    // loop.
    struct Stop {};
    // Atomic because the detector thread writes it while the test thread reads it.
    std::atomic<int> looks{0};
    std::atomic<bool> stop{false};
    std::optional<std::string> obs_log_tail(size_t max_bytes) override {
        if (stop.load()) throw Stop{};
        ++looks;
        return LinuxRecordingSources::obs_log_tail(max_bytes);
    }
};

TEST_F(ObsFoldersTest, WithNoRecordingTheDetectorRestsUntilOBSWritesALog) {
    // OBS has never run: no logs folder, not even its configuration folder.
    std::filesystem::remove_all(root / "config");
    std::filesystem::path proc = root / "proc";
    std::filesystem::create_directories(proc / "4242");
    std::ofstream(proc / "4242" / "comm") << "obs\n";
    // Watches only the native folder, with the fake /proc.
    CountingObsSources sources(native, proc);
    // Drains wake posts left by earlier tests, so they cannot cause extra looks.
    desktop_flags().recording_wake.drain();  // posts of earlier tests
    std::thread detector_thread([&] {
        try {
            watch_screen_recording(app, sources);
        } catch (const CountingObsSources::Stop&) {
        }
    });
    // Four and a half still seconds: the first look, the one after the
    // folders to watch were chosen, and nothing more (a detector that looks
    // every second looks four times).
    std::this_thread::sleep_for(std::chrono::milliseconds(4500));
    // More than two looks would mean the detector polls instead of resting.
    EXPECT_LE(sources.looks.load(), 2);
    EXPECT_EQ(snapshot(), R"({"recording":false})");

    // OBS starts, makes its folders and starts recording: the detector
    // wakes and shows it.
    std::filesystem::create_directories(native);
    // Writes a start line at the current local time, so the verdict can turn true straight away.
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char line[64];
    std::snprintf(line, sizeof line, "%02d:%02d:%02d.000: ==== Recording Start ====\n", local.tm_hour, local.tm_min,
                  local.tm_sec);
    std::ofstream(native / "2026-12-14 08-00-00.txt") << line;
    // Polls the snapshot every 50 ms for up to 15 s.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (snapshot().find(R"("recording":true)") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_NE(snapshot().find(R"("app":"OBS Studio")"), std::string::npos) << snapshot();

    // While recording it looks every second; the next look ends the thread.
    sources.stop = true;
    // Joining on another thread turns a hung detector into a bounded wait.
    auto ended = std::async(std::launch::async, [&] { detector_thread.join(); });
    if (ended.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the detector stopped looking during a recording";
        std::abort();  // the thread would outlive the test
    }
}

// The sources read one given folder as the OBS log folder.
TEST(LinuxRecordingSources, NewestTxtLogTailAndNoConsentStore) {
    namespace fs = std::filesystem;
    test::TempFolder folder;
    const fs::path dir = folder.path();
    auto write = [&](const char* name, const std::string& text, int age_s) {
        std::ofstream(dir / name) << text;
        fs::last_write_time(dir / name, fs::file_time_type::clock::now() - std::chrono::seconds(age_s));
    };
    write("2026-12-14 07-00-00.txt", "old", 100);
    // A newer log of 300004 bytes: the tail must be exactly its last 262144 bytes, ending in
    // "tail".
    write("2026-12-14 08-00-00.txt", std::string(300000, 'x') + "tail", 10);
    // A newer .log file is ignored, since only .txt files are candidates.
    write("2026-12-14 09-00-00.log", "not a txt", 1);
    LinuxRecordingSources src(dir);
    auto tail = src.obs_log_tail(262144);
    ASSERT_TRUE(tail.has_value());
    EXPECT_EQ(tail->size(), 262144u);
    EXPECT_EQ(tail->substr(tail->size() - 4), "tail");
    // These sources return no consent key, even for the name used above.
    EXPECT_FALSE(src.consent_key("graphicsCaptureProgrammatic").has_value());
    // Uptime and process names come from the real machine, so only their presence is checked.
    EXPECT_GT(src.uptime().count(), 0);
    auto names = src.process_names();
    ASSERT_TRUE(names.has_value());
    EXPECT_FALSE(names->empty());
    // A FIFO named like a newer log is never read.
    ASSERT_EQ(mkfifo((dir / "2026-12-14 10-00-00.txt").c_str(), 0600), 0);
    // The newest .txt is now a FIFO, and the result is empty rather than the older log.
    EXPECT_FALSE(src.obs_log_tail(262144).has_value());
    fs::remove_all(dir);
    // Once the folder is removed, there is no tail.
    EXPECT_FALSE(LinuxRecordingSources(dir).obs_log_tail(16).has_value());
}

}  // namespace
}  // namespace dz
