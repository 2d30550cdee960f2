#pragma once
// Start with the system: whether the program is started when the user signs
// in, and switching it. The settings command switches it before it stores the
// new value; start-up brings the stored value into line with the real state.

#include "util/status.h"

#include <cstdint>

namespace dz {

class Autostart {
public:
    virtual ~Autostart() = default;
    // The real state; a state that cannot be read counts as off.
    virtual bool is_enabled() = 0;
    // Switches to `on`; a one-line error text when that failed (the state is
    // then as it was).
    virtual Status set_enabled(bool on) = 0;
};

// A packaged install switches a start-up task of the package instead.
enum class StartupTaskMode : uint8_t { Disable = 0, Enable = 1, Query = 2 };

class StartupTaskService {
public:
    virtual ~StartupTaskService() = default;
    // Runs the request and answers the task's resulting state (true only for
    // Enabled), or an error text.
    virtual Result<bool> request(StartupTaskMode mode) = 0;
};

inline constexpr const char* kStartupTaskRefused =
    "O Windows não permitiu iniciar com o sistema. Ative o DevoduZor em Configurações \u203A Aplicativos \u203A "
    "Inicialização.";
inline constexpr const char* kStartupTaskCrashed = "falha ao consultar a inicialização do Windows";

// Start with the system through a package's start-up task.
class PackagedAutostart : public Autostart {
public:
    explicit PackagedAutostart(StartupTaskService& tasks) : tasks_(tasks) {}
    bool is_enabled() override;
    Status set_enabled(bool on) override;

private:
    Result<bool> request(StartupTaskMode mode);
    StartupTaskService& tasks_;
};

}  // namespace dz
