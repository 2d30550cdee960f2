/*
 * Runs the account service script as a child python3 process and speaks to it over two pipes. The
 * constructor forks, wires the child's stdin and stdout to the pipes, execs the script with a
 * certificate folder, and reads one hello line with the port, base URL and CA. Every later request
 * goes through control: one JSON object per line out, one JSON line back, with ok expected true.
 * The destructor closes both streams, sends SIGTERM and reaps the child.
 */
#pragma once
// The test account service (tests/servers/account_server.py) as a child
// process: started in a folder of its own, spoken to by JSON lines.

#include "util/base64.h"
#include "util/json.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <signal.h>
#include <stdexcept>
#include <string>
#include <system_error>
#include <sys/wait.h>
#include <unistd.h>

namespace dz::test {

class AccountServer {
public:
    explicit AccountServer(const std::filesystem::path& folder = shared_cert_folder()) {
        // Parent writes in[1] and the child reads in[0] as stdin; the child writes out[1] as
        // stdout and the parent reads out[0].
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            // The child drops the parent's ends. If it held in[1] open, its stdin would never
            // reach end of file after the parent closes its writer.
            close(in[1]);
            close(out[0]);
            const std::string script = std::string(DZ_SOURCE_DIR) + "/tests/servers/account_server.py";
            execlp("python3", "python3", script.c_str(), folder.c_str(), static_cast<char*>(nullptr));
            // Reached only if exec fails. _exit skips destructors and atexit handlers, and the
            // parent then reads end of file, so read_line throws.
            _exit(127);
        }
        // The parent drops the child's ends, so the child's exit shows up as end of file on from_
        // rather than a read that blocks forever.
        close(in[0]);
        close(out[1]);
        to_ = fdopen(in[1], "w");
        from_ = fdopen(out[0], "r");
        // The hello must be the first line. Missing members make at() throw, failing the
        // construction.
        Json hello = read_line();
        port = hello.at("port").get<int>();
        base = hello.at("base").get<std::string>();
        ca = hello.at("ca").get<std::string>();
    }
    ~AccountServer() {
        // Closing to_ first gives the server end of file on stdin before SIGTERM. waitpid then
        // reaps it so no zombie remains.
        if (to_) fclose(to_);
        if (from_) fclose(from_);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    AccountServer(const AccountServer&) = delete;
    AccountServer& operator=(const AccountServer&) = delete;

    // One control message and its answer.
    Json control(const Json& msg) {
        std::string line = msg.dump() + "\n";
        fputs(line.c_str(), to_);
        fflush(to_);
        Json reply = read_line();
        // EXPECT rather than ASSERT: a refused operation is recorded as a failure, but the reply
        // is still returned to the caller.
        EXPECT_TRUE(reply.value("ok", false)) << msg.dump() << " -> " << reply.dump();
        return reply;
    }

    std::string add_user(const std::string& email, const std::string& password, const std::string& first = "Ana",
                         const std::string& last = "Lima", bool has_settings = false) {
        // Answers the id the service assigned; at() throws if the reply carries none.
        return control({{"op", "add_user"},
                        {"email", email},
                        {"password", password},
                        {"first_name", first},
                        {"last_name", last},
                        {"has_settings", has_settings}})
            .at("id")
            .get<std::string>();
    }

    // The next request to `path` (any method) gets `reply` instead.
    void script(const std::string& path, const Json& reply, int times = 1) {
        control({{"op", "script"}, {"path", path}, {"reply", reply}, {"times", times}});
    }

    struct Request {
        std::string method, path, body;
        Json headers;
    };
    std::vector<Request> requests() {
        std::vector<Request> out;
        // The answer lists requests as method, path, headers and a base64 body, so bodies with any
        // bytes survive the JSON line.
        const Json answer = control({{"op", "requests"}});
        for (const auto& r : answer.at("requests")) {
            Request q{r.at("method"), r.at("path"), {}, r.at("headers")};
            auto bytes = base64_decode(r.at("body_b64").get<std::string>());
            // A body that fails to decode is left empty rather than failing the call.
            if (bytes) q.body.assign(bytes->begin(), bytes->end());
            out.push_back(std::move(q));
        }
        return out;
    }
    void clear_requests() { control({{"op", "clear_requests"}}); }
    void wait_held(const std::string& name) { control({{"op", "wait_held"}, {"name", name}}); }
    void release(const std::string& name) { control({{"op", "release"}, {"name", name}}); }

    // One folder of certificates for every server of this test process:
    // made by the first, reused by the rest, removed as the process exits.
    static const std::filesystem::path& shared_cert_folder() {
        static const CertFolder folder;
        return folder.path;
    }

    int port = 0;
    std::string base;
    std::string ca;

private:
    // Only the process that made the folder removes it: a forked child that
    // leaves through exit() runs this destructor too.
    struct CertFolder {
        std::filesystem::path path;
        // The pid at construction, compared in the destructor so only this process removes the
        // folder.
        pid_t owner = ::getpid();
        CertFolder() {
            // mkdtemp rewrites the six X characters in place, so it needs the writable buffer of a
            // std::string. It throws if no folder could be made.
            std::string tmpl = (std::filesystem::temp_directory_path() / "dz-account-certs-XXXXXX").string();
            if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
            path = tmpl;
        }
        ~CertFolder() {
            if (::getpid() != owner) return;
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
        CertFolder(const CertFolder&) = delete;
        CertFolder& operator=(const CertFolder&) = delete;
    };

    // Reads byte by byte up to a newline or end of file. An empty line, including end of file with
    // nothing read, throws, and Json::parse throws on text that is not JSON.
    Json read_line() {
        std::string line;
        int c;
        while ((c = fgetc(from_)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
        if (line.empty()) throw std::runtime_error("the account server said nothing");
        return Json::parse(line);
    }

    // -1 means no child, so the destructor skips kill and waitpid.
    pid_t pid_ = -1;
    FILE* to_ = nullptr;
    FILE* from_ = nullptr;
};

}  // namespace dz::test
