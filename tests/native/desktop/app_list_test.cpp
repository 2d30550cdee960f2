// The launcher's app list, icons and launching: cleaning the desktop's
// list, the kept copy, PNG icons, and the desktop entries GIO reads.

#include "core/dispatcher.h"
#include "data_folder_fixture.h"
#include "fake_shell.h"
#include "platform/fake/fake_app_catalog.h"
#include "platform/linux/gio_app_catalog.h"
#include "platform/linux/user_launch.h"
#include "spotlight/app_commands.h"
#include "spotlight/app_list.h"
#include "spotlight/png_image.h"
#include "util/file_mode_mask.h"

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <sodium.h>

#include <chrono>
#include <set>
#include <thread>

namespace dz {
namespace {

namespace fs = std::filesystem;

// app_entries_from trims white space, the no-break space included, and drops blank names and names
// holding "uninstall" in any case or "Desinstalar". It also drops ids that repeat an earlier one
// ignoring case, as "FIREFOX.desktop" does. "Installer" stays, since only the uninstall words
// count.
TEST(AppList, NamesTrimmedUninstallersAndRepeatedIdsLeftOut) {
    const std::vector<CatalogApp> in = {
        {"  Firefox \u00A0", "firefox.desktop"},
        {"   ", "blank.desktop"},
        {"Uninstall Foo", "u1.desktop"},
        {"Desinstalar Foo", "u2.desktop"},
        {"FooUNINSTALL", "u3.desktop"},
        {"Installer", "installer.desktop"},
        {"Other Firefox", "FIREFOX.desktop"},
        {"Files", "org.gnome.Nautilus.desktop"},
    };
    std::vector<AppEntry> out = app_entries_from(in);
    EXPECT_EQ(app_entries_to_json(out),
              R"([{"name":"Firefox","id":"firefox.desktop"},{"name":"Installer","id":"installer.desktop"},)"
              R"({"name":"Files","id":"org.gnome.Nautilus.desktop"}])");
    // The JSON value form and the text form must give the same compact text.
    EXPECT_EQ(dump_compact(app_entries_json(out)), app_entries_to_json(out));
}

// A side × side RGBA picture with red 200, green and blue 0, and the given alpha in every pixel.
IconPixels square(uint32_t side, uint8_t alpha) {
    IconPixels img;
    img.width = img.height = side;
    img.pixels.assign(size_t(side) * side * 4, 0);
    for (size_t i = 0; i < img.pixels.size(); i += 4) {
        img.pixels[i] = 200;
        img.pixels[i + 3] = alpha;
    }
    return img;
}

// encode_png writes stored (uncompressed) deflate blocks, so its size follows from the pixel
// count. A 64 × 64 square gives 16516 bytes, which base64 turns into 22024 characters, the length
// get_app_icons replies with below.
TEST(AppIcons, PngOfStoredBlocks) {
    std::string png = encode_png(square(64, 255));
    EXPECT_EQ(png.size(), 16516u);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1A\n");
    EXPECT_EQ(sodium_base64_encoded_len(png.size(), sodium_base64_VARIANT_ORIGINAL) - 1, 22024u);
    // 256 × 256: 262,400 bytes of raw data in five stored blocks.
    std::string big = encode_png(square(256, 255));
    // Each row is 256 × 4 bytes plus a filter byte: 256 × 1025 = 262400. A stored block holds at
    // most 65535 bytes, so five blocks with 5-byte headers are needed. The rest is signature, IHDR
    // chunk, IDAT framing, zlib header, checksum and the end chunk.
    EXPECT_EQ(big.size(), 8u + 25 + 12 + 2 + 5 * 5 + 262400 + 4 + 12);
    // The IHDR chunk's CRC of a 1 × 1 picture, as any PNG reader checks it.
    std::string one = encode_png(square(1, 255));
    // The 25 bytes after the 8-byte signature make up the whole IHDR chunk, its CRC included.
    EXPECT_EQ(one.substr(8, 4 + 4 + 13 + 4),
              std::string("\0\0\0\x0DIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1F\x15\xC4\x89", 25));
    // GdkPixbuf reads what we write.
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    // A stock PNG decoder must accept the whole file.
    ASSERT_TRUE(gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(big.data()), big.size(), nullptr));
    ASSERT_TRUE(gdk_pixbuf_loader_close(loader, nullptr));
    GdkPixbuf* read = gdk_pixbuf_loader_get_pixbuf(loader);
    EXPECT_EQ(gdk_pixbuf_get_width(read), 256);
    // The first byte of the first pixel is red, 200 as square sets it.
    EXPECT_EQ(gdk_pixbuf_get_pixels(read)[0], 200);
    g_object_unref(loader);
}

// Only a picture whose alpha is zero in every pixel is made opaque. One nonzero alpha anywhere,
// here the second pixel's, leaves every value as it was.
TEST(AppIcons, AlphaMissingEverywhereMeansOpaque) {
    IconPixels clear = square(4, 0);
    make_opaque_when_alpha_is_missing(clear);
    EXPECT_EQ(clear.pixels[3], 255);
    IconPixels some = square(4, 0);
    some.pixels[7] = 9;
    make_opaque_when_alpha_is_missing(some);
    EXPECT_EQ(some.pixels[3], 0);
    EXPECT_EQ(some.pixels[7], 9);
}

struct Reply {
    bool ok = false;
    Json value;
};

class AppCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        register_app_commands(table);
        // manage returns a reference to the stored AppCatalog. The cast reaches the fake just
        // passed in, so tests can script it through this pointer.
        catalog = static_cast<test::FakeAppCatalog*>(
            &states.manage<AppCatalog>(std::make_unique<test::FakeAppCatalog>()));
        // Holds the list that list_apps reads once and keeps.
        states.manage(std::make_unique<AppListCache>());
    }
    Reply call(const std::string& command, Json args = Json::object()) {
        Reply r;
        Invocation inv{command, std::move(args), false, "spotlight", [&](bool ok, const Json& v) {
                           r.ok = ok;
                           r.value = v;
                       }};
        // dispatch_command must find the command; the reply reaches r through the callback.
        EXPECT_TRUE(dispatch_command(table, app, std::move(inv)));
        return r;
    }
    test::FakeShell shell;
    StateRegistry states;
    App app{shell, states};
    CommandTable table;
    test::FakeAppCatalog* catalog = nullptr;
};

// A failed read is not kept, but the first good read is, even when empty. Later catalog changes
// stay unseen until spotlight_refresh_apps reads again.
TEST_F(AppCommandsTest, TheListIsReadOnceAFailureIsNotKeptARefreshReadsAgain) {
    catalog->fail = "the desktop's list did not read";
    Reply failed = call("list_apps");
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.value, "the desktop's list did not read");
    catalog->fail.reset();
    EXPECT_EQ(dump_compact(call("list_apps").value), "[]");
    catalog->list = {{"Editor", "editor.desktop"}};
    EXPECT_EQ(dump_compact(call("list_apps").value), "[]") << "an empty list is kept like any other";
    // Two queries so far, the failed one and the empty one; the third list_apps was answered from
    // the kept copy.
    EXPECT_EQ(catalog->queries, 2);
    EXPECT_EQ(dump_compact(call("spotlight_refresh_apps").value), R"([{"name":"Editor","id":"editor.desktop"}])");
    EXPECT_EQ(dump_compact(call("list_apps").value), R"([{"name":"Editor","id":"editor.desktop"}])");
    EXPECT_EQ(catalog->queries, 3);
}

// Replies keep the request's order and length. A repeated id repeats the same icon, and an unknown
// id or a picture without pixels gives null.
TEST_F(AppCommandsTest, IconsInRequestOrderWithNullsAndLaunching) {
    catalog->images["a.desktop"] = square(64, 255);
    IconPixels broken;
    broken.width = 3;
    broken.height = 3;  // no pixels
    catalog->images["broken.desktop"] = broken;
    Reply r = call("get_app_icons", {{"ids", {"a.desktop", "none.desktop", "a.desktop", "broken.desktop"}}});
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.value.size(), 4u);
    // 22024 is the base64 length of the 64 × 64 PNG from PngOfStoredBlocks.
    EXPECT_EQ(r.value[0].get<std::string>().size(), 22024u);
    EXPECT_TRUE(r.value[1].is_null());
    EXPECT_EQ(r.value[2], r.value[0]);
    EXPECT_TRUE(r.value[3].is_null());
    EXPECT_EQ(dump_compact(call("get_app_icons", {{"ids", Json::array()}}).value), "[]");
    // Ids that are not texts, or no ids argument at all, fail the whole call.
    EXPECT_FALSE(call("get_app_icons", {{"ids", {1, 2}}}).ok);
    EXPECT_FALSE(call("get_app_icons").ok);

    EXPECT_TRUE(call("launch_app", {{"id", "a.desktop"}}).ok);
    catalog->launch_error = "no app has the id x";
    Reply bad = call("launch_app", {{"id", "x"}});
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.value, "no app has the id x");
    // The failing launch is still passed to the catalog, which records both ids in order.
    EXPECT_EQ(catalog->launched, (std::vector<std::string>{"a.desktop", "x"}));
}

// Desktop entries read by GIO from a folder of fixtures. GIO reads the data
// folders once per process, which the test runner gives each test.
class GioAppCatalogTest : public ::testing::Test {
protected:
    // Points the XDG data folders at the fixture and sets a desktop name and a pt_BR language. GIO
    // then picks localised names and applies OnlyShowIn and NotShowIn.
    void SetUp() override {
        fs::path apps = home.path() / "share" / "applications";
        fs::create_directories(apps);
        fs::create_directories(home.path() / "sys");
        env.set("XDG_DATA_HOME", (home.path() / "share").string());
        // The system's folder stays: the MIME database that loading an icon
        // file needs is there.
        env.set("XDG_DATA_DIRS", (home.path() / "sys").string() + ":/usr/share");
        env.set("XDG_CURRENT_DESKTOP", "GNOME");
        env.set("LANGUAGE", "pt_BR");
        env.set("LC_ALL", "C.UTF-8");
        icon = home.path() / "icon.png";
        test::write_file(icon, encode_png(square(64, 255)));
        // Every entry gets Type and Exec, so only the extra keys decide whether it is shown.
        auto entry = [&](const std::string& file, const std::string& more) {
            test::write_file(apps / file, "[Desktop Entry]\nType=Application\nExec=/bin/true\n" + more);
        };
        entry("shown.desktop", "Name=Calculator\nName[pt_BR]=Calculadora\nIcon=" + icon.string() + "\n");
        entry("no-icon.desktop", "Name=Plain\nIcon=no-such-icon-anywhere\n");
        entry("nodisplay.desktop", "Name=Helper\nNoDisplay=true\n");
        entry("hidden.desktop", "Name=Removed\nHidden=true\n");
        entry("kde-only.desktop", "Name=Konsole\nOnlyShowIn=KDE;\n");
        entry("not-gnome.desktop", "Name=Not Here\nNotShowIn=GNOME;\n");
        entry("gnome-only.desktop", "Name=Settings\nOnlyShowIn=GNOME;\n");
    }
    test::ScopedEnv env;
    test::TempFolder home;
    fs::path icon;
};

// Of the seven fixtures only three are listed; NoDisplay, Hidden, OnlyShowIn for another desktop
// and NotShowIn for this one leave the rest out. shown.desktop takes its pt_BR name. The system's
// own apps may be listed too, so only fixture ids are compared.
TEST_F(GioAppCatalogTest, ShownEntriesLocalisedNamesAndIcons) {
    GioAppCatalog catalog;
    auto apps = catalog.apps();
    ASSERT_TRUE(apps);
    std::vector<std::string> seen;
    const std::set<std::string> fixtures = {"shown.desktop",  "no-icon.desktop",   "nodisplay.desktop",
                                            "hidden.desktop", "kde-only.desktop",  "not-gnome.desktop",
                                            "gnome-only.desktop"};
    for (const auto& a : apps.value())
        if (fixtures.count(a.id)) seen.push_back(a.id + "=" + a.name);
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"gnome-only.desktop=Settings", "no-icon.desktop=Plain",
                                              "shown.desktop=Calculadora"}));

    // Loading icons needs GTK, so without a display the rest of the test is skipped.
    if (!std::getenv("DISPLAY") || !gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "icons need a display";
    // The icon file gives a 64 × 64 picture. An icon name found nowhere, an unknown id and an id
    // holding a path each give nothing.
    auto icons = catalog.icons({"shown.desktop", "no-icon.desktop", "missing.desktop", "../x.desktop"}, 64);
    ASSERT_EQ(icons.size(), 4u);
    ASSERT_TRUE(icons[0]);
    EXPECT_EQ(icons[0]->width, 64u);
    EXPECT_EQ(icons[0]->pixels[0], 200);
    EXPECT_FALSE(icons[1]);
    EXPECT_FALSE(icons[2]);
    EXPECT_FALSE(icons[3]);
    EXPECT_FALSE(catalog.launch("missing.desktop"));
    // A path is not an id, so launching it fails.
    EXPECT_FALSE(catalog.launch("/bin/sh"));
}

// An app gets the user's file mask, set in the app alone: the program's own
// mask stays the private one before, while and after the app is started.
TEST_F(GioAppCatalogTest, AnAppGetsTheUsersFileMaskWhileOursNeverChanges) {
    ::umask(022);
    // The user's mask is 022 before use_private_file_mask sets the process mask to 077; the
    // launched app must still report 022.
    use_private_file_mask();
    const fs::path out = home.path() / "umask.txt";
    const fs::path script = home.path() / "report-umask";
    // The script writes to a .tmp name and then renames it, so reported never reads a half-written
    // file.
    test::write_file(script, "#!/bin/sh\numask > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"\n");
    fs::permissions(script, fs::perms::owner_all);
    test::write_file(home.path() / "share" / "applications" / "umask-report.desktop",
                     "[Desktop Entry]\nType=Application\nName=Umask\nExec=" + script.string() + " " + out.string() + "\n");
    // What the app wrote, once it has (a generous bound for a busy machine).
    auto reported = [&] {
        // Up to 3000 waits of 20 ms, 60 s in all.
        for (int i = 0; i < 3000 && !fs::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::string text = test::read_file(out);
        fs::remove(out);
        return text;
    };

    // Our mask as the launch reads it: as the app is about to start and
    // once it has been spawned.
    GDesktopAppInfo* info = g_desktop_app_info_new("umask-report.desktop");
    ASSERT_NE(info, nullptr);
    GAppLaunchContext* context = g_app_launch_context_new();
    std::vector<mode_t> during;
    // The unary plus turns the captureless lambda into a plain function pointer that G_CALLBACK
    // can take.
    auto note = +[](GAppLaunchContext*, GAppInfo*, GVariant*, gpointer seen) {
        static_cast<std::vector<mode_t>*>(seen)->push_back(current_file_mask());
    };
    g_signal_connect(context, "launch-started", G_CALLBACK(note), &during);
    g_signal_connect(context, "launched", G_CALLBACK(note), &during);
    GError* error = nullptr;
    const bool ok = launch_app_for_user(G_APP_INFO(info), nullptr, context, &error);
    EXPECT_TRUE(ok) << (error ? error->message : "");
    if (error) g_error_free(error);
    g_object_unref(context);
    g_object_unref(info);
    // 077 at both signals shows our mask never changed during the launch; only the child got 022.
    EXPECT_EQ(during, (std::vector<mode_t>{077, 077}));
    EXPECT_EQ(reported(), "0022\n");
    EXPECT_EQ(current_file_mask(), 077u);

    // The launcher's own way in.
    GioAppCatalog catalog;
    // The catalog's own launch must give the app the same mask as calling launch_app_for_user
    // directly, and leave ours at 077.
    ASSERT_TRUE(catalog.launch("umask-report.desktop"));
    EXPECT_EQ(reported(), "0022\n");
    EXPECT_EQ(current_file_mask(), 077u);
}

}  // namespace
}  // namespace dz
