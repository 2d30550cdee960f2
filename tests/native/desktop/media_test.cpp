// The media pill's native side: what a player's report turns into, which
// session is shown, the art that passes, the music site of a browser, the
// watcher's cycles, the level meter's passes and the media commands.

#include "data_folder_fixture.h"
#include "desktop_fixture.h"
#include "media/audio_meter.h"
#include "media/media_art.h"
#include "media/media_commands.h"
#include "media/media_state.h"
#include "media/media_watcher.h"
#include "media/music_site.h"
#include "platform/fake/fake_media.h"
#include "platform/linux/media_art_reader.h"
#include "util/utf8_text.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <system_error>

namespace dz {
namespace {

using fake::FakeMediaSessions;
using test::DesktopTest;

// Eight bytes of the PNG signature followed by 24 filler bytes, so the sniffer accepts it as a PNG
// and the art loaders have an image to pass.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(24, 'x');

// Parses a JSON text into the metadata object of a PlayerReport, so each case can write its
// metadata inline.
Json meta(const char* text) { return Json::parse(text); }

// Each case gives metadata, identity and desktop id, and the expected title, artist, album,
// source, desktop entry and art address, in that order.
TEST(MediaProperties, FromPlayerMetadata) {
    struct Case {
        const char* what;
        const char* metadata;
        const char* identity;
        const char* desktop;
        MediaProperties want;
    } cases[] = {
        {"a full track",
         R"({"xesam:title":"Song","xesam:artist":["A","B"],"xesam:album":"LP","mpris:artUrl":"file:///a.png"})", "Player",
         "player", {"Song", "A, B", "LP", "Player", "player", "file:///a.png"}},
        {"artist as a lone text", R"({"xesam:title":"S","xesam:artist":"Solo"})", "", "vlc",
         {"S", "Solo", "", "vlc", "vlc", ""}},
        {"wrong types count as missing",
         R"({"xesam:title":42,"xesam:artist":[1,null,"Ok",""],"xesam:album":["x"],"mpris:artUrl":true})", "P", "",
         {"", "Ok", "", "P", "", ""}},
        {"no metadata", R"({})", "", "", {"", "", "", "", "", ""}},
        {"markup stays text", R"({"xesam:title":"<b>x</b>"})", "<i>P</i>", "", {"<b>x</b>", "", "", "<i>P</i>", "", ""}},
    };
    // In the "wrong types" case only the string "Ok" survives from the artist array, so numbers,
    // nulls and empty strings are left out before the artists are joined with ", ". The "vlc" case
    // shows the source falling back to the desktop id when the identity is empty.
    for (const Case& c : cases) {
        PlayerReport r{meta(c.metadata), c.identity, c.desktop};
        MediaProperties p = media_properties_from_report(r);
        EXPECT_EQ(p.title, c.want.title) << c.what;
        EXPECT_EQ(p.artist, c.want.artist) << c.what;
        EXPECT_EQ(p.album, c.want.album) << c.what;
        EXPECT_EQ(p.source, c.want.source) << c.what;
        EXPECT_EQ(p.desktop_entry, c.want.desktop_entry) << c.what;
        EXPECT_EQ(p.art_url, c.want.art_url) << c.what;
    }
    // Metadata that is a JSON array rather than an object gives empty fields instead of failing.
    PlayerReport not_object{Json::array(), "P", ""};
    EXPECT_EQ(media_properties_from_report(not_object).title, "");
}

// Counts UTF-16 code units: next_scalar reads one scalar and moves i past it, and scalars at or
// above 0x10000 take two units. For example, "a" followed by one four-byte character gives 1 + 2 =
// 3.
size_t utf16_units(const std::string& s) {
    size_t n = 0, i = 0;
    while (i < s.size()) n += next_scalar(s, i) >= 0x10000 ? 2 : 1;
    return n;
}

// Reserves the final size first, so the 5000-fold repeats below grow the string only once.
std::string repeat(const std::string& piece, size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// The same text is fed to title, album, a one-element artist list and identity, so all four
// outputs must obey the same cut. want_units is the exact length in UTF-16 units after the cut,
// ellipsis included.
TEST(MediaProperties, PlayerTextsAreCutBeforeAnyPage) {
    const std::string ellipsis = "\xE2\x80\xA6";
    struct Case {
        const char* what;
        std::string text;
        size_t want_units;  // 0: kept whole
    } cases[] = {
        {"a 5 MB title", std::string(5'000'000, 'a'), kPlayerTextMax},
        {"just at the limit", std::string(kPlayerTextMax, 'a'), 0},
        {"300 three-byte characters fit", repeat("\xE2\x82\xAC", 300), 0},
        {"characters of two units are never split", repeat("\xF0\x9D\x84\x9E", 5000), kPlayerTextMax - 1},
        {"bytes that are not UTF-8", repeat("ab\xff", 3000), kPlayerTextMax},
    };
    for (const Case& c : cases) {
        // The desktop id "app" stays short, so only the identity decides the source here.
        PlayerReport r{Json{{"xesam:title", c.text}, {"xesam:album", c.text}, {"xesam:artist", Json::array({c.text})}},
                       c.text, "app"};
        MediaProperties p = media_properties_from_report(r);
        // title, album, artist and source are checked alike, because each came from the same
        // input.
        for (const std::string* got : {&p.title, &p.album, &p.artist, &p.source}) {
            // What goes out is valid UTF-8 of a bounded length, and starts as the player's text does.
            EXPECT_EQ(lossy_utf8(*got), *got) << c.what;
            if (c.want_units == 0) {
                EXPECT_EQ(*got, c.text) << c.what;
                continue;
            }
            // For four-byte characters the cut stops before a pair that would not fit, so that
            // case ends one unit below kPlayerTextMax instead of splitting a pair.
            EXPECT_EQ(utf16_units(*got), c.want_units) << c.what;
            // A cut text ends with the three-byte ellipsis, which counts as one unit.
            EXPECT_EQ(got->substr(got->size() - ellipsis.size()), ellipsis) << c.what;
            std::string head = got->substr(0, got->size() - ellipsis.size());
            // The head is compared against the repaired input, because invalid bytes such as 0xff
            // are replaced before cutting and the raw text would not match.
            EXPECT_EQ(lossy_utf8(c.text).rfind(head, 0), 0u) << c.what;
        }
    }
    // Many short artists are cut as one text.
    Json artists = Json::array();
    // 200000 artists of 6 characters, joined with ", ", give 1,600,000 units before the cut. The
    // join must therefore happen before the cut, and the result is still exactly kPlayerTextMax
    // units.
    for (int i = 0; i < 200000; ++i) artists.push_back("Artist");
    MediaProperties many = media_properties_from_report(PlayerReport{Json{{"xesam:artist", artists}}, "P", ""});
    EXPECT_EQ(utf16_units(many.artist), kPlayerTextMax);
    EXPECT_EQ(many.artist.rfind("Artist, Artist, ", 0), 0u);
}

// Art addresses and desktop ids outside their bounds are dropped entirely rather than cut, unlike
// the display texts.
TEST(MediaProperties, AddressesAndDesktopIdsOutOfBoundsAreDropped) {
    struct Case {
        const char* what;
        std::string url;
        bool kept;
    } urls[] = {
        {"a file address", "file:///home/u/.cache/art.png", true},
        {"an address of 8 kB", "https://h/" + std::string(kArtUrlMax - 10, 'a'), true},
        {"a longer address", "https://h/" + std::string(kArtUrlMax, 'a'), false},
        {"a data address with the largest art", "data:image/png;base64," + std::string(4'000'000, 'A'), true},
        {"a data address of 5 MB", "DATA:image/png;base64," + std::string(5'000'000, 'A'), false},
    };
    for (const Case& c : urls) {
        MediaProperties p = media_properties_from_report(PlayerReport{Json{{"mpris:artUrl", c.url}}, "P", ""});
        EXPECT_EQ(p.art_url, c.kept ? c.url : std::string()) << c.what;
    }
    struct Id {
        std::string id;
        std::string want;
    } ids[] = {
        {"org.videolan.VLC", "org.videolan.VLC"},
        {"../../bin/sh", ""},
        {std::string(300, 'a'), ""},
        {"-x", ""},
    };
    // Desktop ids with path parts, a leading dash or 300 characters give an empty desktop entry,
    // while the identity still becomes the source.
    for (const Id& c : ids) {
        MediaProperties p = media_properties_from_report(PlayerReport{Json::object(), "Player", c.id});
        EXPECT_EQ(p.desktop_entry, c.want) << c.id;
        EXPECT_EQ(p.source, "Player");
    }
    // Without an identity the source falls back to the desktop id, cut as any text.
    MediaProperties bare = media_properties_from_report(PlayerReport{Json::object(), "", std::string(100000, 'v')});
    EXPECT_EQ(utf16_units(bare.source), kPlayerTextMax);
    EXPECT_EQ(bare.desktop_entry, "");
}

// The inactive form carries only three keys. The active form adds every property, with site as
// null when none is known. The expected strings list keys in sorted order, so the comparison
// depends on that order.
TEST(MediaStateJson, ActiveAndInactiveForms) {
    MediaState off;
    off.pill_enabled = false;
    EXPECT_EQ(media_state_to_json(off).dump(), R"({"active":false,"pill_enabled":false,"playing":false})");
    MediaState on;
    on.active = on.playing = true;
    on.props = {"T", "A", "L", "Src", "src", "u"};
    on.art = "data:image/png;base64,AA==";
    EXPECT_EQ(media_state_to_json(on).dump(),
              R"({"active":true,"album":"L","art":"data:image/png;base64,AA==","artist":"A","desktop_entry":"src",)"
              R"("pill_enabled":true,"playing":true,"site":null,"source":"Src","title":"T"})");
}

// media_state_reply falls back to not playing for a null snapshot, an empty stored text, a text
// that does not parse, and a poisoned guard. Only a stored text that parses is returned as it is.
TEST(MediaStateReply, SnapshotOrNotPlaying) {
    EXPECT_EQ(media_state_reply(nullptr).dump(), R"({"playing":false})");
    MediaSnapshot snap;
    EXPECT_EQ(media_state_reply(&snap).dump(), R"({"playing":false})");
    snap.json.with([](std::string& s) { s = "{not json"; });
    EXPECT_EQ(media_state_reply(&snap).dump(), R"({"playing":false})");
    snap.json.with([](std::string& s) { s = R"({"active":false,"pill_enabled":true,"playing":false})"; });
    EXPECT_EQ(media_state_reply(&snap)["pill_enabled"], true);
    snap.json.poison_for_test();
    EXPECT_EQ(media_state_reply(&snap).dump(), R"({"playing":false})");
}

// Builds a fake player with the given status, where nullopt stands for a player that does not
// answer, and a report with only a title, identity "App" and desktop id "app".
FakeMediaSessions::Player player(std::optional<PlaybackStatus> st, const char* title = "T") {
    FakeMediaSessions::Player p;
    p.status = st;
    p.report = PlayerReport{Json{{"xesam:title", title}}, "App", "app"};
    return p;
}

// Preference order: the current session if it plays, then any playing one, then the current one if
// paused, then the first paused one in listing order. Stopped and unanswering players are never
// picked.
TEST(PickMediaSession, OrderOfPreference) {
    using PS = PlaybackStatus;
    struct Case {
        const char* what;
        std::optional<std::string> current;
        std::vector<std::pair<std::string, std::optional<PS>>> list;
        std::optional<std::string> want;
    } cases[] = {
        {"current playing", "a", {{"a", PS::Playing}, {"b", PS::Playing}}, "a"},
        {"current paused, another plays", "a", {{"a", PS::Paused}, {"b", PS::Playing}}, "b"},
        {"nothing plays: current paused", "b", {{"a", PS::Paused}, {"b", PS::Paused}}, "b"},
        {"current stopped: first paused", "c", {{"c", PS::Other}, {"a", PS::Paused}, {"b", PS::Paused}}, "a"},
        {"unanswering players are skipped", std::nullopt, {{"a", std::nullopt}, {"b", PS::Paused}}, "b"},
        {"all stopped", "a", {{"a", PS::Other}}, std::nullopt},
        {"no players", std::nullopt, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        FakeMediaSessions s;
        s.current = c.current;
        // order keeps the listing order that "first paused" depends on, while players maps each
        // name to its fake.
        for (auto& [name, st] : c.list) {
            s.order.push_back(name);
            s.players[name] = player(st);
        }
        SessionPick p = pick_media_session(s);
        EXPECT_EQ(p.session, c.want) << c.what;
        EXPECT_FALSE(p.list_failed) << c.what;
        // Only an empty list lets the watcher sleep until a player comes;
        // players that show nothing (stopped, not answering) are still there.
        EXPECT_EQ(p.no_players, c.list.empty()) << c.what;
    }
    // A failed listing is reported as a failure and not as "no players", so the watcher cannot
    // take it as a reason to sleep.
    FakeMediaSessions broken;
    broken.list_fails = true;
    EXPECT_TRUE(pick_media_session(broken).list_failed);
    EXPECT_FALSE(pick_media_session(broken).no_players);
}

TEST(MediaArt, SniffedImagesOnly) {
    EXPECT_EQ(sniff_image_mime(kPng), "image/png");
    EXPECT_EQ(sniff_image_mime("\xff\xd8\xff\xe0rest"), "image/jpeg");
    EXPECT_EQ(sniff_image_mime("GIF89a......"), "image/gif");
    // Built from a C string, this literal ends at its first NUL, leaving only "RIFF", which is too
    // short to sniff.
    EXPECT_EQ(sniff_image_mime("RIFF\0\0\0\0WEBPVP8 "), std::nullopt);  // cut at the NUL: too short
    // An explicit length of 16 keeps the NUL bytes, so the RIFF/WEBP layout is seen whole.
    EXPECT_EQ(sniff_image_mime(std::string("RIFF\0\0\0\0WEBPVP8 ", 16)), "image/webp");
    // SVG and HTML are refused: only the byte signatures of the four raster formats above are
    // recognised.
    EXPECT_EQ(sniff_image_mime("<svg xmlns='http://www.w3.org/2000/svg'/>"), std::nullopt);
    EXPECT_EQ(sniff_image_mime("<html>not an image</html>"), std::nullopt);
    EXPECT_EQ(sniff_image_mime(""), std::nullopt);
}

TEST(MediaArt, LoadsByAddress) {
    FakeMediaSessions s;
    // exact is kArtMaxBytes long and over is one byte longer, so the size limit is inclusive.
    std::string exact = kPng + std::string(kArtMaxBytes - kPng.size(), 'x');
    s.art["file:///exact.png"] = exact;
    s.art["file:///over.png"] = exact + "x";
    s.art["https://h/empty"] = std::string();
    s.art["https://h/text"] = std::string("hello");
    s.art["http://h/a.png"] = kPng;
    struct Case {
        const char* url;
        bool loads;
    } cases[] = {
        {"file:///exact.png", true},  {"file:///over.png", false},
        {"https://h/empty", false},   {"https://h/text", false},
        {"http://h/a.png", true},     {"HTTP://h/missing", false},
        {"ftp://h/a.png", false},     {"javascript:alert(1)", false},
        {"", false},                  {"data:image/png;base64,iVBORw0KGgoAAAAAAAAAAA==", true},
        {"data:text/plain,hello", false},
        {"data:image/png;base64,@@@", false},
    };
    for (const Case& c : cases) {
        auto art = load_track_art(s, c.url);
        EXPECT_EQ(art.has_value(), c.loads) << c.url;
        if (art) {
            // Every loaded art comes back as a base64 data address whose type is the sniffed one,
            // which is PNG for every source that loads here.
            EXPECT_EQ(art->rfind("data:image/png;base64,", 0), 0u) << c.url;
        }
    }
    // Only file: and http(s): reach the reader.
    int before = s.art_reads;
    (void)load_track_art(s, "ftp://h/a.png");
    (void)load_track_art(s, "data:image/png;base64,AAAA");
    EXPECT_EQ(s.art_reads, before);
}

// The second argument is the byte limit for the decoded body: "hello world" is 11 bytes, which is
// over 5. A percent escape cut short, or a missing comma, fails. "hi" encodes to "aGk=".
TEST(MediaArt, DataUrls) {
    EXPECT_EQ(decode_data_url("data:,a%20b", 10), "a b");
    EXPECT_EQ(decode_data_url("data:;base64,aGk=", 10), "hi");
    EXPECT_EQ(decode_data_url("data:,a%2", 10), std::nullopt);
    EXPECT_EQ(decode_data_url("data:nocomma", 10), std::nullopt);
    EXPECT_EQ(decode_data_url("data:;base64,aGVsbG8gd29ybGQ=", 5), std::nullopt);  // over the limit
    EXPECT_EQ(art_data_url("image/png", "hi"), "data:image/png;base64,aGk=");
}

// The path is a FIFO, so a plain open would block until a writer comes. read_art_file refuses
// anything that is not a regular file, including /dev/zero and directories.
TEST(MediaArt, FilesThatAreNotRegularAreRefused) {
    test::TempFolder folder;
    const auto& dir = folder.path();
    auto fifo = dir / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(read_art_file(fifo.string(), 100));  // never waits for a writer
    EXPECT_FALSE(read_art_file("/dev/zero", 100));
    EXPECT_FALSE(read_art_file(dir.string(), 100));
    auto big = dir / "big";
    std::ofstream(big) << std::string(300, 'x');
    auto r = read_art_file(big.string(), 100);
    ASSERT_TRUE(r);
    // With a limit of 100, the 300-byte file yields 101 bytes: one past the limit is read so the
    // caller can tell "too long" from "exactly full".
    EXPECT_EQ(r->size(), 101u);  // one more than allowed: the caller sees it is too long
    // read_art_bytes reads only file and http(s) addresses, so an ftp address fails without any
    // read.
    EXPECT_FALSE(read_art_bytes("ftp://example.invalid/a.png", 100));
}

// source is the desktop id and identity joined by a space. The window titles come through a
// callback, so they are fetched only when the source is a browser.
TEST(MusicSite, FromBrowserWindowTitles) {
    struct Case {
        const char* what;
        const char* source;
        const char* title;
        std::vector<std::string> windows;
        std::optional<std::string> want;
    } cases[] = {
        {"youtube music before youtube", "firefox Mozilla Firefox", "Song",
         {"Song - YouTube Music - YouTube — Mozilla Firefox"}, "music.youtube.com"},
        {"letter case ignored", "Google CHROME", "ÉTÉ", {"été • SoundCloud"}, "soundcloud.com"},
        {"not a browser", "spotify", "Song", {"Song - Spotify"}, std::nullopt},
        {"blank title", "firefox", "  ", {"YouTube"}, std::nullopt},
        {"no window holds the title", "brave", "Song", {"Other - YouTube"}, std::nullopt},
        {"no service in the title", "vivaldi", "Song", {"Song - my page", "Song on Deezer"}, "www.deezer.com"},
        // Desktop id and identity, as the watcher passes them, of the Linux builds.
        {"Chromium", "chromium Chromium", "Song", {"Song - YouTube - Chromium"}, "www.youtube.com"},
        {"Microsoft Edge", "microsoft-edge Microsoft Edge", "Song", {"Song | Spotify - Microsoft Edge"},
         "open.spotify.com"},
        {"Google Chrome", "google-chrome Google Chrome", "Song", {"Song - Deezer - Google Chrome"}, "www.deezer.com"},
        {"Epiphany", "org.gnome.Epiphany Web", "Song", {"Song – Bandcamp"}, "bandcamp.com"},
    };
    // Matching ignores case even for accented letters ("ÉTÉ" against "été"). The window must
    // contain the track title, and the service is found in that same window title. YouTube Music
    // is checked before YouTube.
    for (const Case& c : cases) {
        int asked = 0;
        auto site = detect_music_site(c.source, c.title, [&] {
            ++asked;
            return c.windows;
        });
        EXPECT_EQ(site, c.want) << c.what;
    }
}

// DesktopTest supplies app, shell, states and settings. The snapshot is owned by states, and snap
// only points into it.
struct MediaWatcherTest : DesktopTest {
    FakeMediaSessions s;
    MediaWatcher w;
    MediaSnapshot* snap = nullptr;
    void SetUp() override {
        DesktopTest::SetUp();
        snap = &states.manage(std::make_unique<MediaSnapshot>());
        // meter_wanted() is a shared flag that other tests also set, so each test starts with it
        // cleared.
        meter_wanted() = false;
    }
    // Collects the payloads of media_state events in emission order, and checks that every one is
    // sent to the "main" window.
    std::vector<Json> emitted() {
        std::vector<Json> out;
        for (auto& e : shell.events)
            if (e.event == "media_state") {
                EXPECT_EQ(e.target, "main");
                out.push_back(e.payload);
            }
        return out;
    }
};

// Two ticks over the same player give one event, so nothing is sent unless the state changes.
// Playing turns the meter on, and the snapshot holds the last sent state.
TEST_F(MediaWatcherTest, EmitsOnChangeOnlyAndKeepsTheSnapshot) {
    EXPECT_EQ(media_state_reply(snap).dump(), R"({"playing":false})");
    s.current = "p";
    s.order = {"p"};
    s.players["p"] = player(PlaybackStatus::Playing, "Song");
    media_tick(app, s, w);
    media_tick(app, s, w);
    auto ev = emitted();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0]["title"], "Song");
    EXPECT_EQ(ev[0]["playing"], true);
    EXPECT_TRUE(meter_wanted());
    EXPECT_EQ(media_state_reply(snap), ev[0]);

    // Pausing is a change, so it is sent, and the meter is no longer wanted.
    s.players["p"].status = PlaybackStatus::Paused;
    media_tick(app, s, w);
    ev = emitted();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[1]["playing"], false);
    EXPECT_FALSE(meter_wanted());
}

// With media_pill off, the state stays active but the meter is off. With dynamic_morvek off, the
// inactive form is sent and pill_enabled follows media_pill. Turning the pill back on does not
// make the state active again while dynamic_morvek is still off.
TEST_F(MediaWatcherTest, SettingsSwitchTheStateAndTheMeter) {
    s.current = "p";
    s.order = {"p"};
    s.players["p"] = player(PlaybackStatus::Playing);
    settings->live.with([](Settings& x) { x.media_pill = false; });
    media_tick(app, s, w);
    EXPECT_FALSE(meter_wanted());
    EXPECT_EQ(emitted().back()["active"], true);
    settings->live.with([](Settings& x) { x.dynamic_morvek = false; });
    media_tick(app, s, w);
    EXPECT_EQ(emitted().back().dump(), R"({"active":false,"pill_enabled":false,"playing":false})");
    settings->live.with([](Settings& x) { x.media_pill = true; });
    media_tick(app, s, w);
    EXPECT_EQ(emitted().back().dump(), R"({"active":false,"pill_enabled":true,"playing":false})");
    EXPECT_FALSE(meter_wanted());
}

// Nine cycles over a missing art address read it only kArtAttempts times, so a track stops
// retrying after that many failures.
TEST_F(MediaWatcherTest, ArtIsTriedSixTimesPerTrack) {
    s.current = "p";
    s.order = {"p"};
    auto p = player(PlaybackStatus::Playing, "One");
    p.report->metadata["mpris:artUrl"] = "file:///missing.png";
    s.players["p"] = p;
    for (int i = 0; i < 9; ++i) media_cycle_state(w, s, true, true);
    EXPECT_EQ(s.art_reads, kArtAttempts);
    // It arrives on the next track; the same title from another app is another track.
    s.art["file:///missing.png"] = kPng;
    // Changing only the identity makes this a new track, which resets the tries, so the
    // now-present art is read once and loads.
    s.players["p"].report->identity = "Other";
    MediaState st = media_cycle_state(w, s, true, true);
    ASSERT_TRUE(st.art);
    EXPECT_EQ(s.art_reads, kArtAttempts + 1);
    media_cycle_state(w, s, true, true);
    EXPECT_EQ(s.art_reads, kArtAttempts + 1);  // held, not read again
}

// run_art is replaced so each load is stored rather than run. The test decides when each load
// finishes, and can check that the tick never waits for one.
TEST_F(MediaWatcherTest, ArtLoadsRunOffTheCycle) {
    // Loads are held here until the test lets them end, as a stalled server holds them.
    std::vector<std::function<void()>> held;
    w.run_art = [&](std::function<void()> job) { held.push_back(std::move(job)); };
    s.current = "p";
    s.order = {"p"};
    auto p = player(PlaybackStatus::Playing, "One");
    p.report->metadata["mpris:artUrl"] = "https://slow/one.png";
    s.players["p"] = p;
    s.art["https://slow/one.png"] = kPng;

    media_tick(app, s, w);
    ASSERT_EQ(emitted().size(), 1u);
    EXPECT_EQ(emitted()[0]["title"], "One") << "the state goes out while the art loads";
    EXPECT_TRUE(emitted()[0]["art"].is_null());
    ASSERT_EQ(held.size(), 1u);
    // A pause while the load runs goes out at once, and starts no second load.
    s.players["p"].status = PlaybackStatus::Paused;
    media_tick(app, s, w);
    media_tick(app, s, w);
    ASSERT_EQ(emitted().size(), 2u);
    EXPECT_EQ(emitted()[1]["playing"], false);
    EXPECT_EQ(held.size(), 1u);
    // The pause ticks started no load: art_tries still counts the single try of the first track.
    EXPECT_EQ(w.cache.art_tries, 1);

    held[0]();  // the art arrives
    media_tick(app, s, w);
    ASSERT_EQ(emitted().size(), 3u);
    EXPECT_EQ(emitted()[2]["art"].get<std::string>().rfind("data:image/png;base64,", 0), 0u);
    // Once the art has arrived it is kept for the track, so no new load is queued.
    EXPECT_EQ(held.size(), 1u);

    // A load that ends after its track changed gives the new track nothing.
    s.players["p"].report->metadata = Json{{"xesam:title", "Two"}, {"mpris:artUrl", "https://slow/two.png"}};
    media_tick(app, s, w);
    ASSERT_EQ(held.size(), 2u);
    s.players["p"].report->metadata = Json{{"xesam:title", "Three"}, {"mpris:artUrl", "https://slow/three.png"}};
    media_tick(app, s, w);
    ASSERT_EQ(held.size(), 3u);
    // Two's load ends after the track became Three, so its result is dropped and Three is still
    // sent without art.
    held[1]();  // Two's art: no longer wanted
    media_tick(app, s, w);
    EXPECT_EQ(emitted().back()["title"], "Three");
    EXPECT_TRUE(emitted().back()["art"].is_null());
    // three.png is not in the fake's art, so this load fails. The next tick then counts a second
    // try and queues a fourth job.
    held[2]();  // Three's load fails (no such art): the next try starts in the next cycle
    media_tick(app, s, w);
    EXPECT_EQ(held.size(), 4u);
    EXPECT_EQ(w.cache.art_tries, 2);
    // Finishes the last held load so none is left unfinished at the end of the test.
    held[3]();
}

// Ten track changes while every load stalls queue only kArtLoadsAtOnce jobs, yet every title still
// goes out. A new load starts only after the stale ones have finished.
TEST_F(MediaWatcherTest, StaleLoadsAreBoundedAndThreadlessLoadsFail) {
    std::vector<std::function<void()>> held;
    w.run_art = [&](std::function<void()> job) { held.push_back(std::move(job)); };
    s.current = "p";
    s.order = {"p"};
    s.players["p"] = player(PlaybackStatus::Playing, "T0");
    // A player that changes tracks every cycle while every load stalls.
    for (int i = 0; i < 10; ++i) {
        s.players["p"].report->metadata = Json{{"xesam:title", "T" + std::to_string(i)}, {"mpris:artUrl", "https://slow/a"}};
        media_tick(app, s, w);
        EXPECT_EQ(emitted().back()["title"], "T" + std::to_string(i));
    }
    EXPECT_EQ(held.size(), static_cast<size_t>(kArtLoadsAtOnce));
    for (auto& job : held) job();
    media_tick(app, s, w);
    EXPECT_EQ(held.size(), static_cast<size_t>(kArtLoadsAtOnce) + 1) << "a load starts once the stale ones ended";
    held.back()();

    // No thread to be had: the try fails, and the cycle goes on.
    w.run_art = [](std::function<void()>) { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)); };
    s.players["p"].report->metadata = Json{{"xesam:title", "Last"}, {"mpris:artUrl", "https://slow/a"}};
    media_tick(app, s, w);
    EXPECT_EQ(emitted().back()["title"], "Last");
    EXPECT_EQ(w.cache.art_tries, 1);
    EXPECT_FALSE(w.art_load);
}

// The browser site is looked up only when there is no art, and it is kept for the track: two
// cycles read the window titles once.
TEST_F(MediaWatcherTest, BrowserSiteOnlyWithoutArt) {
    s.current = "p";
    s.order = {"p"};
    auto p = player(PlaybackStatus::Playing, "Song");
    p.report->identity = "Mozilla Firefox";
    p.report->desktop_entry = "firefox";
    s.players["p"] = p;
    s.window_titles = {"Song - YouTube — Mozilla Firefox"};
    MediaState st = media_cycle_state(w, s, true, true);
    EXPECT_EQ(st.site, "www.youtube.com");
    media_cycle_state(w, s, true, true);
    EXPECT_EQ(s.title_reads, 1);  // kept until the track changes

    // The copy reuses the same player with art added, plus a fresh watcher. With art found, the
    // site stays unset and the window titles are never read.
    FakeMediaSessions with_art = s;
    MediaWatcher w2;
    with_art.players["p"].report->metadata["mpris:artUrl"] = "file:///a.png";
    with_art.art["file:///a.png"] = kPng;
    with_art.title_reads = 0;
    st = media_cycle_state(w2, with_art, true, true);
    EXPECT_TRUE(st.art);
    EXPECT_FALSE(st.site);
    EXPECT_EQ(with_art.title_reads, 0);
}

// A report that vanishes after the pick gives the inactive state, forgets the session and closes
// the watcher. The next cycle opens again, so opens reaches 2. A failed listing also forgets, and
// a failed open stays inactive.
TEST_F(MediaWatcherTest, FailuresGiveTheInactiveStateAndReopen) {
    s.current = "p";
    s.order = {"p"};
    s.players["p"] = player(PlaybackStatus::Playing);
    s.players["p"].report.reset();  // vanished between the pick and the read
    MediaState st = media_cycle_state(w, s, true, true);
    EXPECT_FALSE(st.active);
    EXPECT_EQ(s.forgets, 1);
    EXPECT_FALSE(w.open);
    s.players["p"] = player(PlaybackStatus::Playing);
    st = media_cycle_state(w, s, true, true);
    EXPECT_TRUE(st.active);
    EXPECT_EQ(s.opens, 2);

    s.list_fails = true;
    s.current.reset();
    st = media_cycle_state(w, s, true, true);
    EXPECT_FALSE(st.active);
    EXPECT_EQ(s.forgets, 2);

    s.open_fails = true;
    s.list_fails = false;
    st = media_cycle_state(w, s, true, true);
    EXPECT_FALSE(st.active);
}

// The invalid byte 0xff is replaced by the three-byte replacement sequence before the title is
// sent.
TEST_F(MediaWatcherTest, TextThatIsNotUtf8GoesOutReplaced) {
    s.current = "p";
    s.order = {"p"};
    s.players["p"] = player(PlaybackStatus::Playing, "bad \xff byte");
    media_tick(app, s, w);
    EXPECT_EQ(emitted().back()["title"], "bad \xEF\xBF\xBD byte");
}

// Levels are rounded to three decimals, so 0.0005 goes up to 0.001 and 0.9996 reaches 1.0. A whole
// value is written with ".0". NaN becomes null rather than a number.
TEST(AudioLevel, RoundedToThreeDecimals) {
    struct Case {
        float peak;
        const char* text;
    } cases[] = {{0.12345f, "0.123"}, {0.0005f, "0.001"}, {1.0f, "1.0"}, {0.0f, "0.0"}, {0.9996f, "1.0"},
                 {0.25f, "0.25"}};
    for (const Case& c : cases) EXPECT_EQ(audio_level_json(c.peak).dump(), c.text) << c.peak;
    EXPECT_TRUE(audio_level_json(NAN).is_null());
}

// The clock reads and sleeps on VirtualTime, so a pass's naps move t.now forward instead of
// waiting.
struct MeterTest : DesktopTest {
    fake::FakeLevelSource src;
    AudioMeterLoop loop;
    test::VirtualTime t;
    WatcherClock clock;
    void SetUp() override {
        DesktopTest::SetUp();
        clock.now = [this] { return MonoTime(t.now); };
        clock.sleep = [this](std::chrono::milliseconds d) { t.sleep(d); };
        meter_wanted() = false;
    }
    // The meter flag outlives the fixture, so it is cleared again after each test.
    void TearDown() override { meter_wanted() = false; }
    std::vector<std::string> levels() {
        std::vector<std::string> out;
        for (auto& e : shell.events)
            if (e.event == "audio_level") out.push_back(e.payload.dump());
        return out;
    }
};

// Four idle passes open no meter and move the time by 1000 ms. The nullopt reading gives no event
// and drops the meter, so the next pass opens a second one. Once the meter is unwanted, the pass
// releases it.
TEST_F(MeterTest, RunsOnlyWhileWanted) {
    for (int i = 0; i < 4; ++i) audio_meter_pass(app, src, loop, clock);
    EXPECT_TRUE(levels().empty());
    EXPECT_EQ(src.opened, 0);
    EXPECT_EQ(t.now, std::chrono::milliseconds(1000));  // 250 ms naps

    meter_wanted() = true;
    src.readings = {0.5f, 0.0f, std::nullopt, 0.25f};
    for (int i = 0; i < 4; ++i) audio_meter_pass(app, src, loop, clock);
    EXPECT_EQ(levels(), (std::vector<std::string>{"0.5", "0.0", "0.25"}));
    EXPECT_EQ(src.opened, 2);  // a failed reading drops the meter

    meter_wanted() = false;
    audio_meter_pass(app, src, loop, clock);
    EXPECT_FALSE(loop.meter);
}

// Running until the virtual time passes 10100 ms makes the pass open a fresh meter. With opening
// failing and 11 s skipped, the pass sends nothing.
TEST_F(MeterTest, AnOldMeterIsReplaced) {
    meter_wanted() = true;
    audio_meter_pass(app, src, loop, clock);
    EXPECT_EQ(src.opened, 1);
    while (t.now < std::chrono::milliseconds(10100)) audio_meter_pass(app, src, loop, clock);
    EXPECT_EQ(src.opened, 2);
    src.fails = true;
    t.now += std::chrono::seconds(11);
    size_t before = levels().size();
    audio_meter_pass(app, src, loop, clock);
    EXPECT_EQ(levels().size(), before);  // no meter: no event
}

// With no player, even an unknown action answers kNoMediaPlayer, so the player check comes first.
// Actions are matched exactly in lower case, and "stop" is not among them.
TEST(MediaCommands, Control) {
    FakeMediaSessions s;
    EXPECT_EQ(send_media_command(&s, "play").value, kNoMediaPlayer);
    EXPECT_EQ(send_media_command(&s, "dance").value, kNoMediaPlayer);
    s.order = {"a", "b"};
    s.players["a"] = player(PlaybackStatus::Paused);
    s.players["b"] = player(PlaybackStatus::Playing);
    struct Case {
        const char* action;
        bool ok;
        const char* error;
    } cases[] = {{"play", true, ""},  {"pause", true, ""},   {"toggle", true, ""}, {"next", true, ""},
                 {"previous", true, ""}, {"Play", false, kBadMediaAction}, {"stop", false, kBadMediaAction}};
    for (const Case& c : cases) {
        Outcome o = send_media_command(&s, c.action);
        EXPECT_EQ(o.ok, c.ok) << c.action;
        if (!c.ok) {
            EXPECT_EQ(o.value, c.error) << c.action;
        }
    }
    // Without a current session: the first listed, whatever plays.
    ASSERT_FALSE(s.controls.empty());
    // With no current session the command goes to "a", the first listed, although "b" is the one
    // playing.
    EXPECT_EQ(s.controls.back().first, "a");
    s.current = "b";
    // A control refusal is mapped to kMediaRefused, while any other error text is passed back
    // unchanged.
    s.players["b"].control_error = kMediaControlRefused;
    EXPECT_EQ(send_media_command(&s, "next").value, kMediaRefused);
    s.players["b"].control_error = "The name is not activatable";
    EXPECT_EQ(send_media_command(&s, "next").value, "The name is not activatable");
    EXPECT_EQ(send_media_command(nullptr, "next").value, kNoMediaPlayer);
}

// Open raises the session the pick prefers, here the playing "b". When it cannot be raised, the
// app is launched by its desktop id, which must be a well-formed id: empty ids, path parts,
// spaces, a leading dash or dot, and shell characters launch nothing.
TEST(MediaCommands, OpenRaisesElseStartsTheInstalledApp) {
    FakeMediaSessions s;
    EXPECT_EQ(open_media_player(&s).value, kNoMediaPlayer);
    s.order = {"a", "b"};
    s.players["a"] = player(PlaybackStatus::Paused);
    s.players["b"] = player(PlaybackStatus::Playing);
    EXPECT_TRUE(open_media_player(&s).ok);
    EXPECT_EQ(s.raised, std::vector<std::string>{"b"});  // the playing one

    s.players["b"].can_raise = false;
    struct Case {
        const char* desktop;
        bool launches;
    } cases[] = {{"org.example.Player", true}, {"vlc", true},          {"", false},
                 {"../../bin/sh", false},      {"a b", false},         {"-x", false},
                 {"x;rm -rf ~", false},        {".hidden", false}};
    for (const Case& c : cases) {
        s.launched.clear();
        s.players["b"].report->desktop_entry = c.desktop;
        Outcome o = open_media_player(&s);
        EXPECT_EQ(o.ok, c.launches) << c.desktop;
        EXPECT_EQ(s.launched.size(), c.launches ? 1u : 0u) << c.desktop;
        if (c.launches) {
            EXPECT_EQ(s.launched[0], c.desktop);
        }
    }
}

// Levels are clamped to [0, 1]. nullopt sets nothing and answers the current level, 0.0 after the
// clamp and 0.3 after it is set. With no player the mixer is called without a pid, which is the
// default output. With a pid, that process's stream is used. Mixer errors are passed back as the
// value.
TEST(MediaCommands, VolumeIsClampedAndUsesThePlayersStream) {
    FakeMediaSessions s;
    fake::FakeMixer mixer;
    struct Case {
        std::optional<double> in;
        const char* reply;
    } cases[] = {{1.7, "1.0"}, {-0.2, "0.0"}, {std::nullopt, "0.0"}, {0.3, "0.3"}, {std::nullopt, "0.3"}};
    for (const Case& c : cases) {
        Outcome o = set_media_volume(&s, &mixer, c.in);
        ASSERT_TRUE(o.ok);
        EXPECT_EQ(o.value.dump(), c.reply);
    }
    EXPECT_FALSE(mixer.calls[0].first);  // no player: the default output
    s.order = {"a"};
    s.players["a"] = player(PlaybackStatus::Playing);
    s.players["a"].pid = 4242;
    (void)set_media_volume(&s, &mixer, std::nullopt);
    EXPECT_EQ(mixer.calls.back().first, 4242u);
    mixer.error = "PulseAudio: Connection refused";
    EXPECT_EQ(set_media_volume(&s, &mixer, 0.5).value, "PulseAudio: Connection refused");
}

// media_control is registered as asynchronous and get_media_state as synchronous.
TEST(MediaCommands, Registered) {
    CommandTable t;
    register_media_commands(t);
    for (const char* name : {"get_media_state", "media_control", "media_open", "media_volume"})
        ASSERT_NE(t.find(name), nullptr) << name;
    EXPECT_EQ(t.find("get_media_state")->mode, Mode::Sync);
    EXPECT_EQ(t.find("media_control")->mode, Mode::Async);
}

}  // namespace
}  // namespace dz
