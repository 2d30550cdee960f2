#pragma once
// The loopback HTTPS server of the update tests (tests/servers/
// update_feed_server.py), started in a folder of the test's own and stopped
// when this object goes.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

extern char** environ;

namespace dz::test {

namespace fs = std::filesystem;

class FeedServer {
public:
    explicit FeedServer(const fs::path& folder) : folder_(folder) {
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        std::string script = std::string(DZ_SOURCE_DIR) + "/tests/servers/update_feed_server.py";
        std::string dir = folder.string();
        char* argv[] = {const_cast<char*>("python3"), script.data(), dir.data(), nullptr};
        int rc = posix_spawnp(&pid_, "python3", &fa, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&fa);
        close(fds[1]);
        if (rc != 0) throw std::runtime_error("could not start the feed server");
        // Waits for the server's one line: it listens once it has printed it.
        FILE* out = fdopen(fds[0], "r");
        int port = 0;
        if (!out || fscanf(out, "port %d", &port) != 1) throw std::runtime_error("the feed server did not start");
        fclose(out);
        port_ = port;
    }
    ~FeedServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    std::string url(const std::string& path) const {
        return "https://127.0.0.1:" + std::to_string(port_) + path;
    }
    fs::path ca() const { return folder_ / "ca.pem"; }
    void put(const std::string& name, const std::string& body) const {
        std::ofstream(folder_ / "www" / name, std::ios::binary) << body;
    }

private:
    fs::path folder_;
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace dz::test
