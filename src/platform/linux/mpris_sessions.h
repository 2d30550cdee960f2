#pragma once
// Media players over MPRIS on the D-Bus session bus. Which player is current
// comes from playerctld when it runs, else from the playback changes seen
// here: the one playing that started last, else the one whose playback
// changed last. Every bus call has a time limit, and a player that let one
// run out is left alone for a while.

#include "core/watcher_clock.h"
#include "platform/media_sessions.h"
#include "util/wake_signal.h"

#include <map>
#include <memory>
#include <mutex>

typedef struct _GDBusConnection GDBusConnection;

namespace dz::x11 {
class Connection;
}

namespace dz {

inline constexpr int kMprisCallTimeoutMs = 1500;
inline constexpr std::chrono::seconds kMprisHungPause{10};

class MprisSessions : public MediaSessions {
public:
    MprisSessions();
    ~MprisSessions() override;

    Status open() override;
    void forget() override;
    std::optional<std::string> current_session() override;
    Result<std::vector<std::string>> sessions() override;
    std::optional<PlaybackStatus> playback_status(const std::string& session) override;
    Result<PlayerReport> report(const std::string& session) override;
    Status control(const std::string& session, MediaAction action) override;
    Result<bool> raise(const std::string& session) override;
    Status launch_desktop_app(const std::string& desktop_id) override;
    std::optional<uint32_t> session_pid(const std::string& session) override;
    ArtBytes read_art(const std::string& url, size_t max_bytes) override;
    std::vector<std::string> browser_window_titles() override;
    // Woken by a player's name coming or going on the bus. The first call only starts listening and returns
    // Changed, so a player that came before it is still looked for.
    Wait wait_for_change(std::chrono::milliseconds max) override;

private:
    struct Seen {
        PlaybackStatus status = PlaybackStatus::Other;
        MonoTime active{};   // its playback last changed (or it appeared)
        MonoTime started{};  // it last began playing
        MonoTime hung_until{};
    };
    struct Listing {
        std::vector<std::string> names;  // most recently active first
        std::optional<std::string> current;
    };

    GDBusConnection* connection();  // a new reference, or null
    Result<Listing> list();
    std::optional<PlaybackStatus> read_status(GDBusConnection* c, const std::string& name);
    bool hung(const std::string& name);
    void note_timeout(const std::string& name, int code);

    std::mutex mu_;
    GDBusConnection* conn_ = nullptr;
    std::map<std::string, Seen> seen_;
    std::mutex x_mu_;
    std::unique_ptr<x11::Connection> x_;
    // The bus signal that wakes wait_for_change, on the connection it was
    // asked on (held so it can be dropped when that closes).
    WakeSignal changed_;
    GDBusConnection* signal_conn_ = nullptr;
    unsigned owner_sub_ = 0;
};

}  // namespace dz
