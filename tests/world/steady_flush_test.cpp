// The flush of a world in which nothing changed skips reading the entities: two hosts given the same
// scripts, one flushing as usual and one made to take the full flush every time, must end every step
// with the same registries and globals, node for node, and the same destructor calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/host_context.h"
#include "app/script/host_api.h"
#include "script/lib/string_lib.h"
#include "script/machine.h"
#include "script/string_object.h"
#include "script/table.h"
#include "world/entity_fixture.h"
#include "world/entity_flush.h"
#include "world/world_model.h"

namespace {

// Thing: a behaviour table whose destructor counts; Flusher: one whose destructor flushes again;
// Bare has no script, so its entity is its own behaviour.
constexpr const char* kTypes =
    "global destroyed = 0;"
    "global Twin_Thing = function(e) { return table(destructor = function() { global destroyed = destroyed + "
    "1; }); };"
    "global Twin_Flusher = function(e) { return table(destructor = function() {"
    "  global destroyed = destroyed + 1; EntityManager.flush(); }); };"
    "global t = table(); global b = table();"
    "for (i = 0; i < 6; i = i + 1) { t[i] = EntityManager.createEntity(\"Twin_Thing\"); }"
    "for (i = 0; i < 3; i = i + 1) { b[i] = EntityManager.createEntity(\"Twin_Bare\"); }"
    "global f = EntityManager.createEntity(\"Twin_Flusher\");"
    "global __qb_entitiesByUID = table(); __qb_entitiesByUID[11] = t[5]; __qb_entitiesByUID[12] = b[2];"
    "global __qb_active = table(player = t[4]);";

class Host {
public:
    Host() {
        gmBindStringLibrary(&m_machine);
        registerHostApi(m_context, "");
        // The globals table's layout depends on where its strings live, so two machines are compared
        // by the changes made to it: the same keys inserted and removed in the same order.
        s_hosts.push_back(this);
        m_physicsHook = m_machine.getTableWatchHook();
        m_machine.setTableWatchHook(&Host::watch);
        m_machine.getGlobals()->setWatched(true);
    }
    ~Host() { std::erase(s_hosts, this); }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;
    gmMachine& machine() { return m_machine; }
    // Runs code that must compile and raise nothing.
    void exec(const std::string& a_code) {
        if (a_code.empty()) return;
        const int before = m_context.scriptErrorCount();
        ASSERT_EQ(m_machine.executeString(a_code.c_str(), nullptr, true, "test.gm"), 0) << a_code;
        ASSERT_EQ(m_context.scriptErrorCount(), before) << a_code;
    }
    gmVariable global(const char* a_name) { return m_machine.getGlobals()->getByString(&m_machine, a_name); }
    bool marked() { return worldModel(&m_machine).steadyFlushMark().valid; }
    void forgetMark() { worldModel(&m_machine).steadyFlushMark().valid = false; }

    // A value as both hosts would name it: entities and behaviours by object id.
    std::string describe(const gmVariable& a_value) {
        const WorldNames& names = worldModel(&m_machine).names(&m_machine);
        if (a_value.isNull()) return "-";
        if (a_value.isInt()) return "i" + std::to_string(a_value.getInt());
        if (a_value.isString()) return "'" + std::string(a_value.getStringObject()->getString()) + "'";
        gmTableObject* table = a_value.getTableObject();
        if (!table) return "type" + std::to_string(a_value.m_type);
        const gmVariable id = table->get(names.hostObjectID);
        if (id.isInt()) return "E" + std::to_string(id.getInt());
        if (gmTableObject* entity = table->get(names.entity).getTableObject())
            return "B" + describe(gmVariable(entity));
        return "table";
    }
    // The nodes of a table in their order, each with its index.
    std::string layout(const gmVariable& a_table) {
        gmTableObject* table = a_table.getTableObject();
        if (!table) return describe(a_table);
        std::string text = std::to_string(table->getSlotCount()) + ":";
        int cursor = -2;
        while (gmTableNode* node = table->nextNode(&cursor)) {
            text += " " + std::to_string(cursor - 1) + "=" + describe(node->m_key) + ">" +
                    describe(node->m_value);
        }
        return text;
    }
    // What a step did: the changes of the globals since the last call, and the registries.
    std::string state() {
        std::string text = "globals" + m_globalChanges;
        m_globalChanges.clear();
        for (const char* registry :
             {"__qb_all", "__qb_entityOrder", "__qb_entitiesByObjectID", "__qb_entitiesByUID",
              "__qb_pendingEntityQueue", "__qb_entityDeletionSnapshot", "__qb_entityFlushRemaining",
              "__qb_compactingEntityOrder", "__qb_gameProcessLinks", "__qb_entityManagerDirty",
              "destroyed"}) {
            text += "\n" + std::string(registry) + " " + layout(global(registry));
        }
        return text;
    }

private:
    static void watch(gmMachine* a_machine, gmTableObject* a_table, bool a_destroyed) {
        for (Host* host : s_hosts) {
            if (&host->m_machine != a_machine) continue;
            if (a_table != a_machine->getGlobals()) {
                if (host->m_physicsHook) host->m_physicsHook(a_machine, a_table, a_destroyed);
                return;
            }
            const gmVariable key = a_machine->reportedTableChange().key;
            host->m_globalChanges += " " + host->describe(key) + "=" + host->describe(a_table->get(key));
        }
    }

    static inline std::vector<Host*> s_hosts;
    HostContext m_context{worldtest::chooseRecordingPhysics};
    gmMachine& m_machine = m_context.createMachine();
    gmTableWatchFunction m_physicsHook = nullptr;
    std::string m_globalChanges;
};

TEST(SteadyFlushTest, EveryFlushEndsAsTheFullFlushWould) {
    struct Step {
        const char* what;
        const char* code;
        bool destroys;
    };
    const Step steps[] = {
        {"the first commit", "", false},
        {"nothing changed", "", false},
        {"nothing changed again", "", false},
        {"members no flush reads", "t[0].x = 1; t[0]._hostBehavior.y = 2; b[0]._hostEnabled = 1;", false},
        {"a behaviour tagged", "t[0]._hostBehavior._hostDelete = 1;", true},
        {"after a destruction", "", false},
        {"an entity table flagged deleted", "t[1]._hostDeleted = 1;", true},
        {"a bare entity tagged", "b[0]._hostDelete = 1;", true},
        {"a flag set and cleared", "t[2]._hostDelete = 1; t[2]._hostDelete = 0;", false},
        {"a loose table in the UID registry", "global loose = table(); __qb_entitiesByUID[20] = loose;",
         false},
        {"its behaviour link to a tagged table",
         "loose.__behavior = table(_hostDelete = 1, destructor = function() { global destroyed = destroyed + "
         "10; });",
         true},
        // The loose table still leads to the deleted one, which every flush destroys again.
        {"while the loose table is registered", "", true},
        {"the loose table dropped", "__qb_entitiesByUID[20] = null;", false},
        {"an entity given another entity table", "t[3]._hostBehavior.Entity = table(_hostDeleted = 1);",
         true},
        // Its first entity table still leads to the deleted behaviour: destroyed again by every flush.
        {"while its first entity table is registered", "", true},
        {"its first entity table unregistered", "__qb_entitiesByObjectID[t[3].objectID] = null;", false},
        {"the player dropped from the list",
         "for (i = 0; i < tableCount(__qb_all); i = i + 1) {"
         "  if (__qb_all[i] == t[4]._hostBehavior) { __qb_all[i] = b[1]; } }",
         false},
        {"after the player came back", "", false},
        {"a new entity", "t[6] = EntityManager.createEntity(\"Twin_Thing\");", false},
        {"a list replaced", "global __qb_all = table(b[2], t[6]._hostBehavior, 7);", false},
        {"an order entry removed", "__qb_entityOrder[0] = null;", false},
        {"an entity out of the list tagged", "t[5]._hostDelete = 1;", true},
        {"a destructor that flushes", "f._hostDelete = 1;", true},
        {"after the nested flush", "", false},
        {"the UID registry dropped", "global __qb_entitiesByUID = null;", false},
        {"the order made anew", "global __qb_entityOrder = table(b[2], t[6]);", false},
        {"steady at last", "", false},
        {"and again", "", false},
    };
    Host usual, full;
    usual.exec(kTypes);
    full.exec(kTypes);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        usual.exec(step.code);
        full.exec(step.code);
        const gmVariable allBefore = usual.global("__qb_all");
        flushEntities(&usual.machine());
        full.forgetMark();
        flushEntities(&full.machine());
        EXPECT_EQ(usual.state(), full.state());
        EXPECT_NE(usual.global("__qb_all").getTableObject(), allBefore.getTableObject()) << "a fresh list";
        EXPECT_EQ(usual.marked(), !step.destroys)
            << "only a flush that destroyed nothing vouches for the next";
    }
    EXPECT_EQ(usual.global("destroyed").getInt(), 15);
}

}  // namespace
