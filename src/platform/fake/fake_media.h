/*
 * Test doubles for media sessions, volume and peak levels: tests set the public fields to script
 * the answers, and counters and call lists record what the code under test asked. Sessions are
 * looked up by name in players, and a name missing there makes every per-session call fail or
 * answer nothing. FakeLevelSource gives each meter a pointer to its own readings queue, so all the
 * meters it opens share and drain that one queue.
 */
#pragma once
// Media players, a mixer and a level source whose answers the test sets.

#include "platform/media_sessions.h"

#include <deque>
#include <map>
#include <mutex>

namespace dz::fake {

class FakeMediaSessions : public MediaSessions {
public:
    struct Player {
        std::optional<PlaybackStatus> status = PlaybackStatus::Paused;  // none: does not answer
        std::optional<PlayerReport> report = PlayerReport{};            // none: fails
        bool can_raise = true;
        std::string control_error;  // fails control() with this text
        std::optional<uint32_t> pid;
    };

    bool open_fails = false;
    bool list_fails = false;
    std::optional<std::string> current;
    std::vector<std::string> order;
    std::map<std::string, Player> players;
    std::map<std::string, std::string> art;  // bytes by address; missing: fails
    std::vector<std::string> window_titles;

    // What was asked.
    int opens = 0, forgets = 0, art_reads = 0, title_reads = 0;
    std::vector<std::pair<std::string, MediaAction>> controls;
    std::vector<std::string> raised, launched;

    Status open() override {
        ++opens;
        return open_fails ? Status::fail("no bus") : Status::ok();
    }
    void forget() override { ++forgets; }
    std::optional<std::string> current_session() override { return current; }
    Result<std::vector<std::string>> sessions() override {
        if (list_fails) return Result<std::vector<std::string>>::fail("list failed");
        return order;
    }
    std::optional<PlaybackStatus> playback_status(const std::string& s) override {
        auto it = players.find(s);
        // Nothing both for an unknown session and for a known player whose status is unset.
        return it == players.end() ? std::nullopt : it->second.status;
    }
    Result<PlayerReport> report(const std::string& s) override {
        auto it = players.find(s);
        if (it == players.end() || !it->second.report) return Result<PlayerReport>::fail("gone");
        return *it->second.report;
    }
    Status control(const std::string& s, MediaAction a) override {
        // Recorded before the lookup, so calls to unknown or failing sessions are listed too.
        controls.emplace_back(s, a);
        auto it = players.find(s);
        if (it == players.end()) return Status::fail("gone");
        if (!it->second.control_error.empty()) return Status::fail(it->second.control_error);
        return Status::ok();
    }
    Result<bool> raise(const std::string& s) override {
        auto it = players.find(s);
        if (it == players.end()) return Result<bool>::fail("gone");
        // A player that cannot raise gives a successful false and is not added to raised.
        if (!it->second.can_raise) return false;
        raised.push_back(s);
        return true;
    }
    Status launch_desktop_app(const std::string& id) override {
        launched.push_back(id);
        return Status::ok();
    }
    std::optional<uint32_t> session_pid(const std::string& s) override {
        auto it = players.find(s);
        return it == players.end() ? std::nullopt : it->second.pid;
    }
    ArtBytes read_art(const std::string& url, size_t) override {
        ++art_reads;
        auto it = art.find(url);
        if (it == art.end()) return ArtBytes::fail("no such art");
        return it->second;
    }
    std::vector<std::string> browser_window_titles() override {
        ++title_reads;
        return window_titles;
    }
};

class FakeMixer : public AudioMixer {
public:
    float level = 0.5f;
    std::string error;
    std::vector<std::pair<std::optional<uint32_t>, std::optional<float>>> calls;
    // Every call is logged first; with error set the level stays as it was, otherwise a given
    // value becomes the level and is returned, e.g. setting 0.8 and then a call without a value
    // both give 0.8.
    Result<float> volume(std::optional<uint32_t> pid, std::optional<float> set) override {
        calls.emplace_back(pid, set);
        if (!error.empty()) return Result<float>::fail(error);
        if (set) level = *set;
        return level;
    }
};

class FakeLevelSource : public AudioLevelSource {
public:
    struct Meter : PeakMeter {
        std::deque<std::optional<float>>* readings;
        std::optional<float> peak() override {
            // An empty queue reads as silence (0), while a queued nullopt is returned as nullopt.
            if (readings->empty()) return 0.0f;
            auto v = readings->front();
            readings->pop_front();
            return v;
        }
    };
    std::deque<std::optional<float>> readings;
    bool fails = false;
    int opened = 0;
    std::unique_ptr<PeakMeter> open_meter() override {
        // A failed open returns null and is not counted in opened.
        if (fails) return nullptr;
        ++opened;
        auto m = std::make_unique<Meter>();
        // The meter points into this source's queue, so it must not be used once the source is
        // gone.
        m->readings = &readings;
        return m;
    }
};

}  // namespace dz::fake
