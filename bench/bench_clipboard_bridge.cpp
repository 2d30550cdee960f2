// A 20 MiB picture copied back through the bridge: a page builds 2560 × 2048
// RGBA pixels, encodes them as base64 and invokes copy_image, as the
// Clipboard tab does for an image item. Times: the page's encoding, the
// page's whole round trip, and on the native side from the call's arrival to
// its answer (decoding and taking the clipboard). Needs a display.

#include "app/command_table.h"
#include "context/app_context.h"
#include "core/dispatcher.h"
#include "desktop/desktop_state.h"
#include "platform/linux/gtk_clipboard.h"
#include "settings/settings_state.h"
#include "shell/gtk_shell.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    gtk_init(nullptr, nullptr);
    constexpr int kRuns = 5;
    auto tmp = std::filesystem::temp_directory_path() / ("dz-bench-clipbridge-" + std::to_string(getpid()));
    std::filesystem::create_directories(tmp);
    dz::AppContext ctx = dz::build_app_context(dz::embedded_assets(), dz::script_hashes());
    dz::ShellOptions opts;
    opts.data_dir = tmp;
    dz::GtkShell shell(ctx, opts);
    dz::StateRegistry states;
    dz::register_desktop_state(states);
    states.manage(std::make_unique<dz::SettingsState>(dz::make_default_settings(), tmp / "settings.json"));
    states.manage<dz::ClipboardAccess>(
        std::make_unique<dz::GtkClipboardAccess>([&shell](std::function<void()> fn) { shell.post_main(std::move(fn)); }));
    dz::App app{shell, states};
    static const dz::CommandTable table = dz::build_command_table();

    std::vector<double> native_ms, page_total, page_encode;
    size_t arg_bytes = 0;
    bool failed = false;
    shell.set_invoke_handler([&](dz::Invocation inv) {
        if (inv.command == "bench_done") {
            const dz::Json& a = inv.args;
            if (a.contains("total") && a["total"].is_array())
                for (const auto& x : a["total"]) page_total.push_back(x.get<double>());
            if (a.contains("encode") && a["encode"].is_array())
                for (const auto& x : a["encode"]) page_encode.push_back(x.get<double>());
            if (a.contains("failed")) failed = true;
            gtk_main_quit();
            return;
        }
        if (inv.command != "copy_image") {
            if (inv.reply) inv.reply(false, dz::Json(dz::command_not_found_error(inv.command)));
            return;
        }
        if (inv.args.contains("rgba") && inv.args["rgba"].is_string()) arg_bytes = inv.args["rgba"].get_ref<const std::string&>().size();
        auto t0 = Clock::now();
        dz::handle_invoke(table, app, std::move(inv));
        native_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    });
    struct Kick {
        dz::GtkShell* shell;
        std::string loop;
        bool started = false;
    };
    Kick kick{&shell,
              "if (window.__SHELL__ && !window.__benchStarted) { window.__benchStarted = true;"
              " (async () => { const w = 2560, h = 2048, px = new Uint8Array(w * h * 4);"
              " for (let i = 0; i < px.length; i++) px[i] = (i * 2654435761) >>> 24;"
              " const total = [], encode = []; let failed = false;"
              " for (let r = 0; r < " + std::to_string(kRuns) + "; r++) {"
              "  const t0 = performance.now(); let bin = '';"
              "  for (let i = 0; i < px.length; i += 32768) bin += String.fromCharCode.apply(null, px.subarray(i, i + 32768));"
              "  const rgba = btoa(bin); const t1 = performance.now();"
              "  try { await window.__SHELL__.core.invoke('copy_image', { width: w, height: h, rgba }); } catch (e) { failed = true; }"
              "  total.push(performance.now() - t0); encode.push(t1 - t0); }"
              " window.__SHELL__.core.invoke('bench_done', failed ? { total, encode, failed } : { total, encode }); })(); }"};
    g_timeout_add(500, +[](gpointer p) -> gboolean {
        auto* k = static_cast<Kick*>(p);
        (void)k->shell->eval("splash", k->loop);
        return G_SOURCE_CONTINUE;
    }, &kick);
    shell.run([] {});

    std::printf("copy_image with 2560x2048 RGBA (20 MiB of pixels, %.1f MB of base64), median of %d\n",
                double(arg_bytes) / 1e6, kRuns);
    std::printf("  page: encode %.0f ms, whole round trip %.0f ms\n", median(page_encode), median(page_total));
    std::printf("  native: arrival to answer %.0f ms%s\n", median(native_ms), failed ? "  (a call failed)" : "");
    std::error_code ec;
    std::filesystem::remove_all(tmp, ec);
    return failed ? 1 : 0;
}
