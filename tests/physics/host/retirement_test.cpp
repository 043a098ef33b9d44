// Retirement: one body or all of a PhysicsData, nested and inside a step, with its joints, its
// shapes and the object-id registry; the separations an immediate removal ends.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "physics/engine/body.h"
#include "physics/engine/contact.h"
#include "physics/engine/fixture.h"
#include "physics/engine/world_callbacks.h"
#include "physics/host/retirement.h"
#include "physics_scene_fixture.h"

namespace physhosttest {
namespace {

// These tests retire script bodies through host.retireBodies and then compare what is left on each
// side: the PhysicsData's bodies list, the marker fields on the body table, the global registries
// and the engine bodies held by the bridge. Engine bodies exist only after a step, so tests that
// look at the engine call step() before retiring. The __qb_physicsStepping global decides whether
// the engine side goes at once or waits for the next step. The last test also installs a removal
// listener, which receives the contacts that end when a touching body is removed.
class RetirementTest : public PhysicsSceneTest {
protected:
    // An index picks one body and -1 picks them all. The PhysicsData table is returned so that a
    // test can go on inspecting it afterwards.
    gmTableObject* retireAt(gmTableObject* entity, int index) {
        gmTableObject* data = physicsOf(entity);
        host.retireBodies(&machine, data, index);
        return data;
    }
    // Order is kept, so comparisons with the result also check that the remaining bodies stay in
    // sequence. A missing list gives an empty vector too, so a test that must tell the two apart
    // has to look at "bodies" itself.
    std::vector<gmTableObject*> bodiesOf(gmTableObject* data) {
        std::vector<gmTableObject*> out;
        gmTableObject* list = get(data, "bodies").getTableObject();
        for (int i = 0; list && i < list->count(); ++i) out.push_back(list->get(i).getTableObject());
        return out;
    }
};

TEST_F(RetirementTest, RetiringOneBodyOrAll) {
    gmTableObject* entity = addEntity();
    gmTableObject* first = body(0.0f, 0.0f, 1.0f, entity);
    gmTableObject* middle = body(1.0f, 0.0f, 1.0f, entity);
    gmTableObject* last = body(2.0f, 0.0f, 1.0f, entity);
    gmTableObject* shape = circle(middle, 0.5f);
    // The id on the shape and the entry in __qb_shapesByID are set by hand as a pair, so that
    // retirement has a registry entry to clear.
    setInt(shape, "_hostShapeID", 7);
    gmTableObject* byId = newTable();
    byId->set(&machine, 7, gmVariable(shape));
    setGlobal("__qb_shapesByID", gmVariable(byId));
    setNum(middle, "vx", 3.0f);

    // With three bodies the valid indexes are 0 to 2 and -1 means all, so -2 and 3 lie just
    // outside on either side. An unchanged stamp shows that the PhysicsData was left alone.
    for (int index : {-2, 3}) {
        const std::uint64_t stamp = physicsOf(entity)->changeStamp();
        retireAt(entity, index);
        EXPECT_EQ(physicsOf(entity)->changeStamp(), stamp) << index;
    }
    gmTableObject* data = retireAt(entity, 1);
    // Taking out index 1 closes the gap: last moves from slot 2 to slot 1, and the main body stays
    // first because it was not the one retired.
    EXPECT_EQ(bodiesOf(data), (std::vector<gmTableObject*>{first, last}));
    EXPECT_EQ(get(data, "body").getTableObject(), first);
    EXPECT_EQ(get(middle, "_hostRetired").getInt(), 1);
    EXPECT_EQ(get(middle, "collidable").getInt(), 0);
    EXPECT_EQ(num(middle, "vx"), 0.0f);
    EXPECT_TRUE(get(middle, "_hostShapes").isNull());
    EXPECT_TRUE(byId->get(7).isNull());
    // The marker must be down again afterwards, since a body that carries it is passed over by
    // retirement.
    EXPECT_EQ(get(middle, "_hostRetiring").getInt(), 0);

    // The same table fetched before is checked here: retiring all empties the list and also clears
    // the main body.
    retireAt(entity, -1);
    EXPECT_TRUE(bodiesOf(data).empty());
    EXPECT_TRUE(get(data, "body").isNull());
    // Without bodies, -1 leaves an empty list and no main body.
    gmTableObject* bare = addEntity();
    retireAt(bare, -1);
    EXPECT_NE(get(physicsOf(bare), "bodies").getTableObject(), nullptr);
    EXPECT_TRUE(get(physicsOf(bare), "body").isNull());
    // A null PhysicsData must be tolerated; returning normally is all that is asked of this call.
    host.retireBodies(&machine, nullptr, -1);
}

TEST_F(RetirementTest, ANestedRetirementIsSkipped) {
    gmTableObject* entity = addEntity();
    gmTableObject* b = body(0.0f, 0.0f, 1.0f, entity);
    // Setting the marker by hand imitates a retirement of this body already under way. The inner
    // call must then neither mark the body retired nor take it off the list.
    setInt(b, "_hostRetiring", 1);
    retireAt(entity, 0);
    EXPECT_TRUE(get(b, "_hostRetired").isNull());
    EXPECT_EQ(bodiesOf(physicsOf(entity)), (std::vector<gmTableObject*>{b}));
}

TEST_F(RetirementTest, OutsideAStepTheEngineBodyGoesAtOnceInsideAtTheNextBuild) {
    gmTableObject* now = body(0.0f, 0.0f, 1.0f);
    circle(now, 0.5f);
    gmTableObject* later = body(5.0f, 0.0f, 1.0f);
    circle(later, 0.5f);
    // The step builds the engine bodies; before it there would be nothing for an immediate removal
    // to take away.
    step();
    ASSERT_NE(engine(now), nullptr);
    retireAt(entityOf(now), 0);
    EXPECT_EQ(engine(now), nullptr);
    EXPECT_EQ(get(machine.getGlobals(), "__qb_physicsStepping").getInt(), 0);

    // Raising the flag by hand makes the host believe a step is running. The script side is still
    // retired straight away, but the engine body survives until the next step drops it.
    setInt(machine.getGlobals(), "__qb_physicsStepping", 1);
    retireAt(entityOf(later), 0);
    setInt(machine.getGlobals(), "__qb_physicsStepping", 0);
    EXPECT_EQ(get(later, "_hostRetired").getInt(), 1);
    EXPECT_NE(engine(later), nullptr);
    step();
    EXPECT_EQ(engine(later), nullptr);
    // Both bodies are gone from the bridge, the one removed at once and the one that waited.
    EXPECT_EQ(bridge()->bodies.size(), 0u);
}

TEST_F(RetirementTest, RetirementTakesTheBodysJointsAlong) {
    gmTableObject* a = body(0.0f, 0.0f, 1.0f);
    circle(a, 0.5f);
    gmTableObject* b = body(2.0f, 0.0f, 1.0f);
    circle(b, 0.5f);
    gmTableObject* c = body(4.0f, 0.0f, 1.0f);
    circle(c, 0.5f);
    setGlobal("a", gmVariable(a));
    setGlobal("b", gmVariable(b));
    setGlobal("c", gmVariable(c));
    // j links a with b and k links b with c, so retiring a may end j only. The string in slot 2
    // checks that an entry that is not a table is tolerated.
    ASSERT_EQ(run("global j = Physics.createJoint(1); j.setupJoint(a, b, a);"
                  "global k = Physics.createJoint(1); k.setupJoint(b, c, b);"
                  "__qb_joints[2] = \"junk\";"),
              0);
    step();
    // The list holds three entries but the engine gets two joints, as the string yields none.
    ASSERT_EQ(bridge()->joints.size(), 2u);
    setInt(a, "_hostSleeping", 1);
    retireAt(entityOf(a), 0);
    // From three entries one is left: j went with its body, the string was dropped, and k is found
    // at index 0.
    EXPECT_EQ(count("__qb_joints"), 1);
    EXPECT_EQ(eval("__qb_joints[0]").getTableObject(), global("k").getTableObject());
    EXPECT_EQ(eval("j._retired").getInt(), 1);
    EXPECT_EQ(get(a, "_hostSleeping").getInt(), 0);
    EXPECT_EQ(bridge()->joints.size(), 1u);
    // Another step must not bring j back from the script side.
    step();
    EXPECT_EQ(bridge()->joints.size(), 1u);
}

TEST_F(RetirementTest, TheObjectIdRegistryHoldsBodiesUntilTheyRetire) {
    gmTableObject* entity = addEntity();
    gmTableObject* b = body(0.0f, 0.0f, 1.0f, entity);
    gmTableObject* other = body(1.0f, 0.0f, 1.0f, entity);
    setGlobal("b", gmVariable(b));
    setGlobal("o", gmVariable(other));
    setGlobal("p", gmVariable(physicsOf(entity)));
    const int id = eval("b.getObjectID()").getInt();
    EXPECT_GT(id, 0);
    EXPECT_EQ(eval("b.getObjectID()").getInt(), id);
    EXPECT_TRUE(machine.isHostOwnedObject(b));
    // The fraction is cut off, so an id of 1 asked for as 1.9 still finds the body.
    EXPECT_EQ(eval("PHYSICSBODY_GetBodyByID(" + std::to_string(id) + ".9)").getTableObject(), b);
    EXPECT_TRUE(eval("PHYSICSBODY_GetBodyByID(99999)").isNull());
    EXPECT_TRUE(eval("PHYSICSBODY_GetBodyByID()").isNull());

    // A float id is no id: a new one is handed out.
    setNum(other, "objectID", 3.0f);
    const int otherId = eval("o.getObjectID()").getInt();
    EXPECT_TRUE(get(other, "objectID").isInt());
    EXPECT_EQ(otherId, id + 1);
    // A second table under a held id takes the entry and releases the first.
    gmTableObject* twin = newScriptBody(&machine);
    // The twin is given the same id by hand and registered directly, which skips getObjectID and
    // its handing out of new ids.
    setInt(twin, "objectID", otherId);
    registerBodyObjectID(host.world(), &machine, twin);
    EXPECT_FALSE(machine.isHostOwnedObject(other));
    EXPECT_EQ(eval("PHYSICSBODY_GetBodyByID(" + std::to_string(otherId) + ")").getTableObject(), twin);

    // removeBody finds the body by id; an id no body has changes nothing.
    ASSERT_EQ(run("p.removeBody(12345);"), 0);
    EXPECT_EQ(bodiesOf(physicsOf(entity)).size(), 2u);
    ASSERT_EQ(run("p.removeBody(" + std::to_string(id) + ");"), 0);
    EXPECT_EQ(bodiesOf(physicsOf(entity)), (std::vector<gmTableObject*>{other}));
    EXPECT_FALSE(machine.isHostOwnedObject(b));
    EXPECT_TRUE(eval("PHYSICSBODY_GetBodyByID(" + std::to_string(id) + ")").isNull());
    // Retired, a body keeps its id but is not registered again.
    EXPECT_EQ(eval("b.getObjectID()").getInt(), id);
    EXPECT_TRUE(eval("PHYSICSBODY_GetBodyByID(" + std::to_string(id) + ")").isNull());
    // Without an argument removeBody still retires the one body left on the list.
    ASSERT_EQ(run("p.removeBody();"), 0);
    EXPECT_TRUE(bodiesOf(physicsOf(entity)).empty());
}

// Hears the contacts an immediate removal ends: the owners of both sides go to the list __ended.
class EndedContacts final : public b2ContactListener {
public:
    explicit EndedContacts(gmMachine* machine) : m_machine(machine) {}
    void EndContact(b2Contact* contact) override {
        gmTableObject* ended = m_machine->getGlobals()->getByString(m_machine, "__ended").getTableObject();
        // Each ended contact appends two entries, one for each side. The cast relies on userData
        // already holding the owner table, which the listener factory below puts there.
        for (b2Fixture* fixture : {contact->fixtureA, contact->fixtureB})
            ended->set(m_machine, ended->count(),
                       gmVariable(static_cast<gmTableObject*>(fixture->body->userData)));
    }

private:
    gmMachine* m_machine;
};

TEST_F(RetirementTest, TouchingPartnersHearTheSeparationAtOnce) {
    gmTableObject* ended = newTable();
    setGlobal("__ended", gmVariable(ended));
    // The host calls this factory during an immediate removal. It must set userData on the bodies
    // before it returns the listener, because EndContact reads it.
    host.world().removalListener = [](gmMachine* machine, HostContactEvents& events, Box2DWorldBridge& bridge,
                                      gmTableObject* owners) -> std::unique_ptr<b2ContactListener> {
        EXPECT_EQ(events.machine, machine);
        EXPECT_TRUE(machine->isHostOwnedObject(events.snapshots));
        // The owners by identity tell whose bodies touched.
        for (auto& [identity, record] : bridge.bodies)
            record.body->userData = owners->get(static_cast<int>(record.ownerIdentity)).getTableObject();
        return std::make_unique<EndedContacts>(machine);
    };
    gmTableObject* a = body(0.0f, 0.0f, 1.0f);
    circle(a, 0.5f);
    // The centres are 0.9 apart and the radii add up to 1.0, so the circles overlap by 0.1 and a
    // contact exists once the world has stepped.
    gmTableObject* b = body(0.9f, 0.0f, 1.0f);
    circle(b, 0.5f);
    step(2);
    retireAt(entityOf(a), -1);
    ASSERT_EQ(ended->count(), 2);
    // Which fixture is A and which is B is not fixed here, so b's owner may stand in either entry.
    const bool toldB =
        ended->get(0).getTableObject() == entityOf(b) || ended->get(1).getTableObject() == entityOf(b);
    EXPECT_TRUE(toldB);
    // The listener lived only for the removal: the bridge must not keep a pointer to it, and the
    // stepping flag and garbage collection must be back as they were.
    EXPECT_EQ(bridge()->contactListener.inner, nullptr);
    EXPECT_EQ(get(machine.getGlobals(), "__qb_physicsStepping").getInt(), 0);
    EXPECT_TRUE(machine.isCollectionAllowed());
}

}  // namespace
}  // namespace physhosttest
