// A host context whose physics host is the real one and whose other subsystems are the neutral
// stand-ins, with its machine set up as start-up sets it. The entity side is a small fake: entity
// tables in __qb_all with PhysicsData tables as the entity model makes them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/host_context.h"
#include "app/script/host_api.h"
#include "app/services/neutral_services.h"
#include "physics/host/physics_host.h"
#include "script/lib/string_lib.h"
#include "script/machine.h"
#include "script/table.h"

namespace physhosttest {

class TestProviders final : public ServiceProviders {
public:
    TestProviders(WorldState& a_world, const Vfs& a_vfs) : m_entities(a_world), m_graphics(a_vfs) {}
    HostServices services() { return {&m_entities, &m_graphics, &m_physics, &m_audio, &m_online, &m_shell}; }

private:
    NeutralEntityService m_entities;
    NeutralGraphicsService m_graphics;
    PhysicsHost m_physics;
    NeutralAudioService m_audio;
    NeutralOnlineService m_online;
    NeutralShellService m_shell;
};

inline std::unique_ptr<ServiceProviders> chooseTestServices(WorldState& a_world, const Vfs& a_vfs,
                                                            HostServices& a_services) {
    auto providers = std::make_unique<TestProviders>(a_world, a_vfs);
    a_services = providers->services();
    return providers;
}

class PhysicsHostTest : public testing::Test {
protected:
    PhysicsHostTest() {
        gmBindStringLibrary(&machine);
        registerHostApi(context, "");
    }

    // The number of compile errors.
    int run(const std::string& text) { return machine.executeString(text.c_str(), nullptr, true, "test.gm"); }
    // True when the code raised a script error; stderr is kept in `err`.
    bool raises(const std::string& code) {
        const int before = context.scriptErrorCount();
        testing::internal::CaptureStderr();
        const int compileErrors = run(code);
        err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(compileErrors, 0) << code;
        return context.scriptErrorCount() != before;
    }
    gmVariable global(const char* name) { return machine.getGlobals()->getByString(&machine, name); }
    void setGlobal(const char* name, const gmVariable& value) {
        machine.getGlobals()->setByString(&machine, name, value);
    }
    gmTableObject* newTable() { return machine.allocTableObject(); }
    gmVariable get(gmTableObject* table, const char* key) { return table->getByString(&machine, key); }
    float num(gmTableObject* table, const char* key) {
        gmVariable value = get(table, key);
        return value.isFloat() ? value.getFloat() : value.isInt() ? static_cast<float>(value.getInt()) : NAN;
    }
    void setNum(gmTableObject* table, const char* key, float value) {
        table->setByString(&machine, key, gmVariable::makeFloat(value));
    }
    void setInt(gmTableObject* table, const char* key, int value) {
        table->setByString(&machine, key, gmVariable::makeInt(value));
    }
    void setRef(gmTableObject* table, const char* key, gmTableObject* value) {
        table->setByString(&machine, key, gmVariable(value));
    }
    // The __qb_all list, made on first use.
    gmTableObject* all() {
        gmTableObject* list = global("__qb_all").getTableObject();
        if (!list) {
            list = newTable();
            setGlobal("__qb_all", gmVariable(list));
        }
        return list;
    }
    // An entity as the entity model files it: a behaviour table in __qb_all with its PhysicsData.
    gmTableObject* addEntity() {
        gmTableObject* entity = newTable();
        gmTableObject* physics = newTable();
        host.registerPhysicsBodyMethods(&machine, physics);
        setRef(physics, "_hostOwner", entity);
        setRef(entity, "PhysicsData", physics);
        all()->set(&machine, all()->count(), gmVariable(entity));
        return entity;
    }
    gmTableObject* physicsOf(gmTableObject* entity) { return get(entity, "PhysicsData").getTableObject(); }

    std::string err;
    HostContext context{chooseTestServices};
    gmMachine& machine = context.createMachine();
    PhysicsHost& host = *PhysicsHost::of(&machine);
};

}  // namespace physhosttest
