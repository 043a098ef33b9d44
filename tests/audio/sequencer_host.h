// A host whose audio is the game's own and everything else the neutral stand-ins, with the host API
// registered as start-up registers it; steps advance the sequencers as the main loop does.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/host_context.h"
#include "app/script/host_api.h"
#include "app/services/neutral_services.h"
#include "app/services/placeholder_natives.h"
#include "audio/game_audio.h"
#include "script/lib/string_lib.h"
#include "script/machine.h"

namespace audiotest {

class TestAudio final : public GameAudio {
public:
    gmNativeFunction native(AudioNative which) override {
        if (gmNativeFunction own = GameAudio::native(which)) return own;
        return placeholderNative(which);
    }
};

class TestProviders final : public ServiceProviders {
public:
    TestProviders(WorldState& world, const Vfs& vfs) : entities(world), graphics(vfs) {}
    NeutralEntityService entities;
    NeutralGraphicsService graphics;
    NeutralPhysicsHostService physicsHost;
    TestAudio audio;
    NeutralOnlineService online;
    NeutralShellService shell;
};

inline std::unique_ptr<ServiceProviders> chooseTestServices(WorldState& world, const Vfs& vfs,
                                                            HostServices& services) {
    auto providers = std::make_unique<TestProviders>(world, vfs);
    services = {&providers->entities, &providers->graphics, &providers->physicsHost,
                &providers->audio,    &providers->online,   &providers->shell};
    return providers;
}

inline void quietPrint(gmMachine*, const char*) {}

// What script exceptions left in the log, one string per entry, kept for the test instead of printed.
inline std::vector<std::string>& capturedLog() {
    static std::vector<std::string> entries;
    return entries;
}

inline bool captureException(gmMachine* machine, int event, gmThread*) {
    if (event != MC_THREAD_EXCEPTION) return false;
    hostContext(machine).countScriptError();
    bool first = true;
    while (const char* entry = machine->getLog().getEntry(&first)) capturedLog().push_back(entry);
    machine->getLog().reset();
    return false;
}

class SequencerHost : public testing::Test {
protected:
    SequencerHost() {
        machine.setPrintCallback(quietPrint);
        machine.setCallback(captureException);
        capturedLog().clear();
        gmBindStringLibrary(&machine);
        registerHostApi(context, "");
        run("global callOn = function(f, object) { object.m = f; return object.m(); };");
    }

    // Runs a script to its end; false on a compile error or a script exception.
    bool run(const std::string& text) {
        if (text.empty()) return true;
        const int errorsBefore = context.scriptErrorCount();
        const int compileErrors = machine.executeString(text.c_str(), nullptr, true, "test.gm");
        return compileErrors == 0 && context.scriptErrorCount() == errorsBefore;
    }
    // The message a failing native wrote before the machine's own report: the first log entry when
    // it does not open with the report's blank line; empty when there is none. The log is cleared.
    std::string takeLog() {
        std::vector<std::string> entries = capturedLog();
        capturedLog().clear();
        bool first = true;
        while (const char* entry = machine.getLog().getEntry(&first)) entries.push_back(entry);
        machine.getLog().reset();
        if (entries.empty() || entries.front().empty() || entries.front()[0] == '\n') return {};
        std::string message = entries.front();
        while (!message.empty() && message.back() == '\n') message.pop_back();
        return message;
    }
    gmVariable global(const char* name) { return machine.getGlobals()->getByString(&machine, name); }
    int globalInt(const char* name) { return global(name).getInt(); }
    // One fixed step of the main loop's sequencer advance, with `call` counting them from 1.
    void frame() {
        ++calls;
        machine.getGlobals()->setByString(&machine, "call", gmVariable::makeInt(calls));
        context.services().audio->runSequencerFrame(&machine, 16.666666f);
    }
    void frames(int count) {
        for (int i = 0; i < count; ++i) frame();
    }
    Sequencers& sequencers() { return static_cast<GameAudio*>(context.services().audio)->sequencers(); }

    HostContext context{chooseTestServices};
    gmMachine& machine = context.createMachine();
    int calls = 0;
};

}  // namespace audiotest
