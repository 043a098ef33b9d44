// Everything one run of the host owns, created by start-up and released in reverse order of
// creation, the way the shell shuts down: the machine first, then the main script text, the file
// system, the data context, the display settings, the services and last the world state they work
// on, so nothing a machine callback or a service reaches is gone while the machine still exists. Code that
// has the context takes it as an argument; callbacks that get nothing but a machine use hostContext().
#pragma once

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "app/display_settings.h"
#include "app/game_system.h"
#include "app/input/input_state.h"
#include "app/input_names.h"
#include "app/process_stack.h"
#include "app/services/host_services.h"
#include "app/window.h"
#include "data/data_context.h"
#include "data/vfs.h"
#include "script/machine.h"
#include "world/world_state.h"

class HostContext final : public gmHost {
public:
    // `choose` makes the services: the game's choice (host_services.cpp) unless a test installs
    // its own. The data context reads through vfs().
    explicit HostContext(ServiceChooser choose = chooseHostServices);
    ~HostContext() override;
    HostContext(const HostContext&) = delete;
    HostContext& operator=(const HostContext&) = delete;

    HostServices& services() { return m_services; }
    WorldState& world() { return m_world; }
    DisplaySettings& displaySettings() { return m_displaySettings; }
    WindowState& window() { return m_window; }
    // display.json in the installation root, which the display-settings writer uses too.
    std::string& displaySettingsPath() { return m_displaySettingsPath; }
    DataContext& data() { return m_data; }
    Vfs& vfs() { return m_vfs; }
    std::string& mainScript() { return m_mainScript; }

    // The machine as start-up makes it: the host's print and exception callbacks, this context as
    // its host, the physics host's entity cache reset and its table watch installed, the debug flag
    // set for the whole run.
    gmMachine& createMachine();
    gmMachine* machine() const { return m_machine.get(); }

    // Raised once for every script exception of the machine.
    int scriptErrorCount() const { return m_scriptErrors; }
    void countScriptError() { ++m_scriptErrors; }

    // The game-system switches, the process stack with its dispatch state, and the input names.
    GameSystemState& gameSystem() { return m_gameSystem; }
    ProcessState& processes() { return m_processes; }
    InputNameMap& inputNames() { return m_inputNames; }
    // The pressed states, text entry, controllers and the screen browser.
    InputState& input() { return m_input; }
    // True the first time the placeholder in `slot` is called on this host.
    bool firstPlaceholderCall(int slot);

private:
    // In order of creation; C++ destroys them in reverse.
    WorldState m_world;
    HostServices m_services;
    std::unique_ptr<ServiceProviders> m_providers;
    DisplaySettings m_displaySettings;
    WindowState m_window;
    std::string m_displaySettingsPath;
    DataContext m_data;
    Vfs m_vfs;
    std::string m_mainScript;
    GameSystemState m_gameSystem;
    ProcessState m_processes;
    InputNameMap m_inputNames;
    InputState m_input;
    std::vector<bool> m_placeholdersCalled;
    std::unique_ptr<gmMachine> m_machine;
    int m_scriptErrors = 0;
};

// The context of a machine made by HostContext::createMachine.
HostContext& hostContext(gmMachine* machine);

// The context when the machine's host is one, else null (tests host bare machines). The class is
// final, so its exact type is the whole test: cheaper than a cast for callers run per entity.
inline HostContext* findHostContext(gmMachine* a_machine) {
    gmHost* host = a_machine->getHost();
    return host && typeid(*host) == typeid(HostContext) ? static_cast<HostContext*>(host) : nullptr;
}
