// A host whose physics host records what the entity model asks of it, with an asset folder of type
// scripts mounted, for the creation and flush tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/host_context.h"
#include "app/script/host_api.h"
#include "app/services/host_services.h"
#include "app/services/neutral_services.h"
#include "script/lib/string_lib.h"
#include "script/machine.h"
#include "script/table.h"
#include "support/test_files.h"

namespace worldtest {

class RecordingPhysics : public NeutralPhysicsHostService {
public:
    void retireBodies(gmMachine*, gmTableObject* physicsData, int index) override {
        retired.push_back({physicsData, index});
    }
    void forgetPlayerTouches(bool (*isDeleted)(void*, gmTableObject*), void* context) override {
        std::erase_if(touchPairs, [&](const std::pair<gmTableObject*, gmTableObject*>& pair) {
            return isDeleted(context, pair.first) || isDeleted(context, pair.second);
        });
    }
    std::vector<std::pair<gmTableObject*, int>> retired;
    std::vector<std::pair<gmTableObject*, gmTableObject*>> touchPairs;
};

// Graphics that records the animation switches and hands out plain tables as draw lists.
class RecordingGraphics : public NeutralGraphicsService {
public:
    using NeutralGraphicsService::NeutralGraphicsService;
    void setEntityAnimationsActive(gmMachine*, gmTableObject* entity, bool active) override {
        animationSwitches.push_back({entity, active});
    }
    gmVariable newScriptDrawList(gmMachine* machine) override {
        return gmVariable(machine->allocTableObject());
    }
    std::vector<std::pair<gmTableObject*, bool>> animationSwitches;
};

struct RecordingProviders : ServiceProviders {
    explicit RecordingProviders(const Vfs& vfs) : graphics(vfs) {}
    std::unique_ptr<ServiceProviders> game;
    RecordingPhysics physics;
    RecordingGraphics graphics;
};

inline std::unique_ptr<ServiceProviders> chooseRecordingPhysics(WorldState& world, const Vfs& vfs,
                                                                HostServices& services) {
    auto providers = std::make_unique<RecordingProviders>(vfs);
    providers->game = chooseHostServices(world, vfs, services);
    services.physicsHost = &providers->physics;
    return providers;
}

// The same with the recording graphics too.
inline std::unique_ptr<ServiceProviders> chooseRecordingHost(WorldState& world, const Vfs& vfs,
                                                             HostServices& services) {
    auto providers = chooseRecordingPhysics(world, vfs, services);
    services.graphics = &static_cast<RecordingProviders&>(*providers).graphics;
    return providers;
}

class EntityTest : public testing::Test {
protected:
    explicit EntityTest(ServiceChooser choose = chooseRecordingPhysics) : context(choose) {
        gmBindStringLibrary(&machine);
        registerHostApi(context, "");
    }

    // Writes a type script under the asset folder and mounts the folder once.
    void typeScript(const std::string& path, const std::string& text) {
        testfiles::writeBytes(root / ("assets/" + path), text);
        if (!mounted) mounted = context.vfs().addAssetDirectory(root / "assets");
        ASSERT_TRUE(mounted);
    }
    // Runs code that must compile and raise nothing.
    void exec(const std::string& code) {
        const int before = context.scriptErrorCount();
        ASSERT_EQ(machine.executeString(code.c_str(), nullptr, true, "test.gm"), 0) << code;
        ASSERT_EQ(context.scriptErrorCount(), before) << code;
    }
    // True when the code raised a script error; what went to stderr is kept in `err`.
    bool raises(const std::string& code) {
        const int before = context.scriptErrorCount();
        testing::internal::CaptureStderr();
        const int compileErrors = machine.executeString(code.c_str(), nullptr, true, "test.gm");
        err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(compileErrors, 0) << code;
        return context.scriptErrorCount() != before;
    }
    // Globals nan and inf, made at run time (constant folding turns 0.0 / 0.0 into 0).
    void defineNonFinite() { exec("local z = 0.0; global nan = z / z; global inf = 1.0 / z;"); }
    gmVariable eval(const std::string& expression) {
        setGlobal("r", gmVariable());
        exec("global r = " + expression + ";");
        return global("r");
    }
    int evalInt(const std::string& expression) {
        gmVariable value = eval(expression);
        EXPECT_TRUE(value.isInt()) << expression;
        return value.getInt();
    }
    gmVariable global(const char* name) { return machine.getGlobals()->getByString(&machine, name); }
    void setGlobal(const char* name, const gmVariable& value) {
        machine.getGlobals()->setByString(&machine, name, value);
    }
    gmVariable raw(const gmVariable& table, const char* member) {
        gmTableObject* t = table.getTableObject();
        EXPECT_NE(t, nullptr) << member;
        return t ? t->getByString(&machine, member) : gmVariable();
    }
    RecordingPhysics& physics() { return static_cast<RecordingPhysics&>(*context.services().physicsHost); }
    RecordingGraphics& graphics() { return static_cast<RecordingGraphics&>(*context.services().graphics); }

    std::string err;
    testfiles::TempDir root;  // the asset folder is its assets/
    bool mounted = false;
    HostContext context;
    gmMachine& machine = context.createMachine();
};

}  // namespace worldtest
