// Cost of the frame statistics and of the frame capture:
//  - one recorded present, with the 60 s window full at 1,000 frames a second;
//  - one snapshot with 60,000 frames in the window, beside a naive
//    percentile that sorts the same frame times;
//  - with a display (DISPLAY set), the CPU of the capture's consumer thread
//    while a stand-in game presents 1,000 frames a second.
//
// usage: bench_frame_stats [seconds]   (default 5, for the capture part)

#include "game/frame_capture.h"
#include "game/frame_stats.h"
#include "platform/linux/x_present_capture.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double ns_since(Clock::time_point t0) { return std::chrono::duration<double, std::nano>(Clock::now() - t0).count(); }

// This is CPU time summed over all of this process's threads. While the main thread sleeps during
// the window, nearly all of it is the capture consumer's.
double cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// The volatile store keeps the optimizer from dropping the snapshot and sort loops, whose results
// are otherwise unused.
volatile float g_sink;

void bench_record() {
    dz::FrameStats s(dz::kFrameClockHz);
    int64_t t = 1'000'000;
    // 60,000 presents, spaced 1,000 clock ticks apart, fill the window before timing starts, so
    // every timed call runs against a full window.
    for (int i = 0; i < 60'000; ++i) dz::record_present(s, t += 1000);  // fill the window
    const int n = 5'000'000;
    auto t0 = Clock::now();
    // The (i & 7) term adds 0 to 7 ticks, so successive frame times differ slightly instead of all
    // being equal.
    for (int i = 0; i < n; ++i) dz::record_present(s, t += 1000 + (i & 7));
    std::printf("record_present, window full:           %8.1f ns\n", ns_since(t0) / n);
}

void bench_snapshot() {
    dz::FrameStats s(dz::kFrameClockHz);
    int64_t t = 1'000'000;
    // Intervals of 700 + (i*7919)%300 fall between 700 and 999 ticks in a scrambled order, giving
    // the percentiles a spread of frame times; the <= bound records 60,001 presents.
    for (int i = 0; i <= 60'000; ++i) dz::record_present(s, t += 700 + (i * 7919) % 300);
    // Taking the last present's time as now keeps every recorded frame inside the snapshot's
    // window.
    const int64_t now = t;
    const int n = 20'000;
    auto t0 = Clock::now();
    for (int i = 0; i < n; ++i) g_sink = dz::snapshot_frame_stats(s, now).low01;
    double histogram_ns = ns_since(t0) / n;

    const int m = 200;
    t0 = Clock::now();
    for (int i = 0; i < m; ++i) {
        std::vector<float> times;
        times.reserve(s.samples.size());
        for (const dz::FrameSample& f : s.samples) times.push_back(f.frame_ms);
        std::sort(times.begin(), times.end());
        // Indexing the ascending sort at size*0.99 and size*0.999 picks slow frames (59,400 and
        // 59,940 for 60,000 samples), and 1000/ms turns each into a rate.
        g_sink = 1000.0f / times[static_cast<size_t>(times.size() * 0.99)] + 1000.0f / times[static_cast<size_t>(times.size() * 0.999)];
    }
    double sort_ns = ns_since(t0) / m;
    std::printf("snapshot, %zu frames in the window:    %8.2f us\n", s.samples.size(), histogram_ns / 1000);
    std::printf("naive sorted percentiles, same frames: %8.2f us (%.0fx the snapshot)\n", sort_ns / 1000, sort_ns / histogram_ns);
}

void bench_capture(int seconds) {
    std::string exe = std::string(DZ_BENCH_BINARY_DIR) + "/dz_present_game";
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child's stdout becomes the pipe's write end, so its first output line can be read here.
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::vector<std::string> args{exe, "--rate", "1000"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ) != 0) {
        std::printf("capture: cannot start %s\n", exe.c_str());
        return;
    }
    // Closing our copy of the write end lets read return end of file if the child exits without
    // writing.
    close(out[1]);
    char line[64] = {};
    ssize_t got = read(out[0], line, sizeof line - 1);
    // The number after the line's first 7 characters is taken as the window id; a read of 7 bytes
    // or fewer leaves it 0.
    unsigned long win = got > 7 ? std::strtoul(line + 7, nullptr, 10) : 0;

    auto stats = std::make_shared<dz::Guarded<dz::FrameStats>>(dz::FrameStats(dz::kFrameClockHz));
    auto source = std::make_shared<dz::PresentSource>(0);
    dz::XPresentCaptureProvider provider;
    auto session = dz::start_trace_session(provider, {static_cast<uint32_t>(pid), win}, stats, source);
    if (!session) {
        std::printf("capture: %s\n", session.message().c_str());
    } else {
        // The half-second wait leaves the capture's start-up out of the measured interval.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        double c0 = cpu_seconds();
        auto t0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        double cpu = cpu_seconds() - c0;
        double wall = ns_since(t0) / 1e9;
        dz::StatsSnapshot snap = stats->with([](dz::FrameStats& s) { return dz::snapshot_frame_stats(s, dz::qpc_now()); });
        dz::stop_trace_session(session.value());
        // For example, 0.05 s of CPU over 5 s of wall time prints 1.00 %.
        std::printf("consumer thread at %.0f presents/s:    %8.2f %% of one core\n", snap.fps, cpu / wall * 100);
    }
    // The child is stopped and reaped whether or not the trace session started.
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = argc > 1 ? std::atoi(argv[1]) : 5;
    bench_record();
    bench_snapshot();
    if (std::getenv("DISPLAY")) bench_capture(seconds);
    else std::printf("capture: no DISPLAY, skipped\n");
    return 0;
}
