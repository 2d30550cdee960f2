// A 20 MiB picture copied back through the bridge, in both forms copy_image
// takes. Pixels: a page builds 2560 × 2048 RGBA pixels, encodes them as
// base64 and sends width, height and rgba (the reference). Compressed: the
// page sends the JPEG it keeps for an image item as `encoded`, as the
// Clipboard tab does; the JPEG itself is made beforehand and not timed (the
// tab already holds it). Both for a noise picture (the worst case for JPEG)
// and a smooth one. Times: the page's encoding, the page's whole round trip,
// and on the native side from the call's arrival to its answer (decoding and
// taking the clipboard). Needs a display.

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
#include <map>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Takes the samples by value, so sorting leaves the caller's vector as it was. An empty set gives
// 0. An even count picks the upper of the two middle values: {4, 1, 3, 2} sorts to {1, 2, 3, 4}
// and returns v[2], which is 3.
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

// Builds a real shell and app with the desktop, settings and clipboard states. A handler then
// routes the page's invocations and times each copy_image on the native side. A script is
// evaluated in the splash page; it performs every measured copy and reports with bench_done, which
// ends the GTK loop. The figures are printed once shell.run returns.
int main() {
    gtk_init(nullptr, nullptr);
    constexpr int kRuns = 5;
    // The pid in the name keeps two runs apart. The folder holds the shell's data and the settings
    // file and is removed before main returns.
    auto tmp = std::filesystem::temp_directory_path() / ("dz-bench-clipbridge-" + std::to_string(getpid()));
    std::filesystem::create_directories(tmp);
    dz::AppContext ctx = dz::build_app_context(dz::embedded_assets(), dz::script_hashes(), dz::page_policies());
    dz::ShellOptions opts;
    opts.data_dir = tmp;
    dz::GtkShell shell(ctx, opts);
    dz::StateRegistry states;
    dz::register_desktop_state(states);
    states.manage(std::make_unique<dz::SettingsState>(dz::make_default_settings(), tmp / "settings.json"));
    // The clipboard access gets a callback that hands its work to the shell's main loop through
    // post_main.
    states.manage<dz::ClipboardAccess>(
        std::make_unique<dz::GtkClipboardAccess>([&shell](std::function<void()> fn) { shell.post_main(std::move(fn)); }));
    dz::App app{shell, states};
    // Every copy_image call is dispatched through this table with handle_invoke.
    static const dz::CommandTable table = dz::build_command_table();

    // Per form and picture ("pixels noise", "encoded smooth", ...).
    struct Figures {
        // Each vector gets one sample per run. native_ms comes from the handler's own clock;
        // page_total and page_encode come from the page's report in bench_done.
        std::vector<double> native_ms, page_total, page_encode;
        // The length of the base64 argument string of the latest copy_image call in this group,
        // printed as the megabytes sent.
        size_t arg_bytes = 0;
    };
    std::map<std::string, Figures> figs;
    // The group that the next copy_image belongs to. copy_image's own arguments carry no label, so
    // the page names the group with bench_form before each copy.
    std::string current;
    bool failed = false;
    shell.set_invoke_handler([&](dz::Invocation inv) {
        if (inv.command == "bench_done") {
            const dz::Json& a = inv.args;
            // The page's timings arrive only once, at the end, as an array of {label, total,
            // encode}. Each entry is appended to the group named by its label.
            if (a.contains("runs") && a["runs"].is_array())
                for (const auto& r : a["runs"]) {
                    Figures& f = figs[r["label"].get<std::string>()];
                    f.page_total.push_back(r["total"].get<double>());
                    f.page_encode.push_back(r["encode"].get<double>());
                }
            // A single copy_image that threw in the page marks the whole run as failed, which
            // makes the exit status 1.
            if (a.contains("failed")) failed = true;
            // Ends the loop that shell.run is running, so main goes on to print.
            gtk_main_quit();
            return;
        }
        if (inv.command == "bench_form") {
            current = inv.args["label"].get<std::string>();
            // Answered so that the page's await resolves before the page starts its clock.
            if (inv.reply) inv.reply(true, dz::Json(nullptr));
            return;
        }
        // Every other command gets the not-found error, so only bench_done, bench_form and
        // copy_image do any work here.
        if (inv.command != "copy_image") {
            if (inv.reply) inv.reply(false, dz::Json(dz::command_not_found_error(inv.command)));
            return;
        }
        // A pixels call carries rgba and an encoded call carries encoded. Whichever form it is,
        // the size of that string is recorded for the current group.
        for (const char* key : {"rgba", "encoded"})
            if (inv.args.contains(key) && inv.args[key].is_string())
                figs[current].arg_bytes = inv.args[key].get_ref<const std::string&>().size();
        // The native time spans only the handle_invoke call, from the moment this handler runs
        // until that call returns.
        auto t0 = Clock::now();
        dz::handle_invoke(table, app, std::move(inv));
        figs[current].native_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    });
    // Bundles the shell and the script for the timer callback, which receives only one pointer.
    struct Kick {
        dz::GtkShell* shell;
        std::string loop;
        bool started = false;
    };
    // The script guards itself with window.__benchStarted. It does nothing until __SHELL__ exists,
    // and only the first evaluation that finds __SHELL__ starts the runs. For each picture the
    // JPEG data URL is made once, untimed. Each of kRuns rounds then sends the pixels form, where
    // encode covers building the binary string and btoa, and the encoded form, where encode covers
    // only stripping the data URL prefix.
    Kick kick{&shell,
              "if (window.__SHELL__ && !window.__benchStarted) { window.__benchStarted = true;"
              " (async () => { const w = 2560, h = 2048, inv = window.__SHELL__.core.invoke;"
              " const pictures = {"
              "  noise: (px) => { for (let i = 0; i < px.length; i++) px[i] = (i * 2654435761) >>> 24; },"
              "  smooth: (px) => { for (let y = 0, i = 0; y < h; y++) for (let x = 0; x < w; x++, i += 4) {"
              "   px[i] = x * 255 / w; px[i + 1] = y * 255 / h; px[i + 2] = ((x >> 6) + (y >> 6)) & 1 ? 200 : 40; px[i + 3] = 255; } } };"
              " const runs = []; let failed = false;"
              " for (const [name, fill] of Object.entries(pictures)) {"
              "  const px = new Uint8ClampedArray(w * h * 4); fill(px);"
              "  const c = document.createElement('canvas'); c.width = w; c.height = h;"
              "  c.getContext('2d').putImageData(new ImageData(px, w, h), 0, 0);"
              "  const thumb = c.toDataURL('image/jpeg', 0.78);"
              "  for (let r = 0; r < " + std::to_string(kRuns) + "; r++) {"
              "   let label = 'pixels ' + name; await inv('bench_form', { label });"
              "   let t0 = performance.now(); let bin = '';"
              "   for (let i = 0; i < px.length; i += 32768) bin += String.fromCharCode.apply(null, px.subarray(i, i + 32768));"
              "   const rgba = btoa(bin); let t1 = performance.now();"
              "   try { await inv('copy_image', { width: w, height: h, rgba }); } catch (e) { failed = true; }"
              "   runs.push({ label, total: performance.now() - t0, encode: t1 - t0 });"
              "   label = 'encoded ' + name; await inv('bench_form', { label });"
              "   t0 = performance.now();"
              "   const m = /^data:image\\/(?:jpeg|png);base64,/.exec(thumb); const encoded = thumb.slice(m[0].length);"
              "   t1 = performance.now();"
              "   try { await inv('copy_image', { encoded }); } catch (e) { failed = true; }"
              "   runs.push({ label, total: performance.now() - t0, encode: t1 - t0 }); } }"
              " inv('bench_done', failed ? { runs, failed } : { runs }); })(); }"};
    // The callback returns G_SOURCE_CONTINUE, so the script is evaluated every 500 ms until the
    // loop ends. The guard inside the script turns every later evaluation into a no-op.
    g_timeout_add(500, +[](gpointer p) -> gboolean {
        auto* k = static_cast<Kick*>(p);
        (void)k->shell->eval("splash", k->loop);
        return G_SOURCE_CONTINUE;
    }, &kick);
    // Returns once the handler's gtk_main_quit has ended the loop.
    shell.run([] {});

    std::printf("copy_image of a 2560x2048 picture (20 MiB of RGBA), median of %d runs each%s\n", kRuns,
                failed ? "  (a call failed)" : "");
    for (const char* pic : {"noise", "smooth"}) {
        // operator[] creates an empty group for a label that no run reached. Such a group prints
        // zeros, because median gives 0 for no samples.
        const Figures& px = figs[std::string("pixels ") + pic];
        const Figures& enc = figs[std::string("encoded ") + pic];
        std::printf("  %s picture\n", pic);
        std::printf("    pixels  (%5.1f MB argument): page encode %5.0f ms, round trip %6.0f ms, native %5.0f ms\n",
                    double(px.arg_bytes) / 1e6, median(px.page_encode), median(px.page_total), median(px.native_ms));
        std::printf("    encoded (%5.1f MB argument): page encode %5.0f ms, round trip %6.0f ms, native %5.0f ms\n",
                    double(enc.arg_bytes) / 1e6, median(enc.page_encode), median(enc.page_total), median(enc.native_ms));
        // The pixels round trip is the reference. For example, 120 ms encoded over 900 ms pixels
        // prints 0.133. With no reference samples the ratio prints 0.
        const double ref = median(px.page_total);
        std::printf("    round trip ratio encoded / pixels: %.3f\n", ref > 0 ? median(enc.page_total) / ref : 0.0);
    }
    std::error_code ec;
    std::filesystem::remove_all(tmp, ec);
    // The temporary folder is removed on both outcomes; the exit status alone reports whether a
    // call failed.
    return failed ? 1 : 0;
}
