// CPU cost of the audio level meter at its rate: one peak reading every
// 33 ms from a PulseAudio peak-detect stream while a tone plays. Starts a
// PulseAudio server of its own (a null sink as the only output) in a private
// folder and plays the tone with paplay.
//
// usage: bench_audio_meter [seconds]   (default 10)

#include "media/audio_meter.h"
#include "platform/linux/pulse_audio.h"

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace {

pid_t run(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

// Ends a process started by run() and reaps it; nothing for one that never
// started (a pid of -1 would signal every process of the user).
void stop(pid_t pid, int sig) {
    if (pid <= 0) return;
    kill(pid, sig);
    waitpid(pid, nullptr, 0);
}

double cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    char tmpl[] = "/tmp/dz-bench-pulse-XXXXXX";
    if (!mkdtemp(tmpl)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = tmpl;
    // The server's folder goes however the run ends, once the server is gone.
    auto end_run = [&dir](pid_t pulse, int code) {
        stop(pulse, SIGTERM);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        return code;
    };
    std::string sock = dir + "/native";
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    setenv("PULSE_RUNTIME_PATH", dir.c_str(), 1);
    setenv("PULSE_STATE_PATH", dir.c_str(), 1);
    setenv("HOME", dir.c_str(), 1);
    pid_t pulse = run({"pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1", "--use-pid-file=no",
                       "--log-level=error", "--load=module-native-protocol-unix socket=" + sock + " auth-anonymous=1",
                       "--load=module-null-sink sink_name=bench_out"});
    setenv("PULSE_SERVER", ("unix:" + sock).c_str(), 1);
    std::string tone = dir + "/tone.wav";
    pid_t sox = run({"sox", "-n", "-r", "44100", "-c", "2", tone, "synth", std::to_string(seconds + 5), "sine", "440",
                     "vol", "0.5"});
    if (sox > 0) waitpid(sox, nullptr, 0);

    dz::PulseLevelSource source;
    std::unique_ptr<dz::PeakMeter> meter;
    for (int i = 0; i < 100 && !meter; ++i) {
        meter = source.open_meter();
        if (!meter) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!meter) {
        std::fprintf(stderr, "no PulseAudio meter\n");
        return end_run(pulse, 1);
    }
    pid_t play = run({"paplay", "-s", "unix:" + sock, tone});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    int readings = 0;
    float top = 0;
    double cpu0 = cpu_seconds();
    auto t0 = std::chrono::steady_clock::now();
    auto end = t0 + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(dz::kMeterInterval);
        auto p = meter->peak();
        if (!p) break;
        top = std::max(top, *p);
        (void)dz::audio_level_json(*p).dump();
        ++readings;
    }
    double cpu = cpu_seconds() - cpu0;
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("level meter: %d readings in %.2f s (%.1f a second), highest level %.3f\n", readings, wall,
                readings / wall, top);
    std::printf("CPU: %.1f ms in all, %.3f %% of one core, %.1f us a reading\n", cpu * 1000, cpu / wall * 100,
                cpu / readings * 1e6);
    stop(play, SIGKILL);
    meter.reset();
    return end_run(pulse, 0);
}
