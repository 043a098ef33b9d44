// Collision info objects: the circle contact with an entity that has no bodies, the methods over
// contact-info tables from the engine and from the geometric test, shape-id iterators, disabling
// contacts in and out of the step; body references from shape ids, both branches of the table
// hook and the pose check.
#include <string>
#include <vector>

#include "physics/engine/contact.h"
#include "physics/host/body_refs.h"
#include "physics_host_fixture.h"

namespace physhosttest {
namespace {

// Entities place their note circle with noteX, noteY and noteR.
class NoteEntities final : public NeutralEntityService {
public:
    using NeutralEntityService::NeutralEntityService;
    // noteX decides whether the entity has a circle: without a number there, false is returned and
    // none of the outputs is written. radius is written only when noteR is a number, so otherwise
    // the caller's preset value stands.
    bool entityNoteCircle(gmMachine* machine, gmTableObject* entity, float* x, float* y, float* radius) override {
        gmVariable nx = entity->getByString(machine, "noteX");
        if (!nx.isNumber()) return false;
        *x = nx.getFloatOrInt();
        *y = entity->getByString(machine, "noteY").getFloatOrInt();
        gmVariable r = entity->getByString(machine, "noteR");
        if (r.isNumber()) *radius = r.getFloatOrInt();
        return true;
    }
};

// Owns its services as members and hands out pointers to them, so it has to outlive every
// HostServices made from it. The note-circle entities stand beside a real PhysicsHost, with
// neutral services for the rest.
class NoteProviders final : public ServiceProviders {
public:
    NoteProviders(WorldState& a_world, const Vfs& a_vfs) : m_entities(a_world), m_graphics(a_vfs) {}
    // The braces fill HostServices by position, so this order has to follow that struct's members.
    HostServices services() { return {&m_entities, &m_graphics, &m_physics, &m_audio, &m_online, &m_shell}; }

private:
    NoteEntities m_entities;
    NeutralGraphicsService m_graphics;
    PhysicsHost m_physics;
    NeutralAudioService m_audio;
    NeutralOnlineService m_online;
    NeutralShellService m_shell;
};

std::unique_ptr<ServiceProviders> chooseNoteServices(WorldState& a_world, const Vfs& a_vfs, HostServices& a_services) {
    auto providers = std::make_unique<NoteProviders>(a_world, a_vfs);
    // The pointers stay good after the return, because handing over the unique_ptr leaves the
    // providers object where it is on the heap.
    a_services = providers->services();
    return providers;
}

// code runs in a new scene, then check is evaluated as one expression that has to give the int 1.
// An empty code checks the scene as it was set up.
struct Case {
    const char* code;
    const char* check;
};

// Runs script snippets against a small scene and reads back one global answer. One machine serves
// all the cases of a test, so scene has to rebuild what a case may have changed before the next
// one runs.
class CollisionInfoTest : public testing::Test {
protected:
    // The members declared at the end of the class are already initialised when this body runs, so
    // machine and context can be used here.
    CollisionInfoTest() {
        gmBindStringLibrary(&machine);
        registerHostApi(context, "");
    }
    // `me` has a body circle of radius 0.5 at the origin; `note` has no PhysicsData and its note
    // circle (radius 0.35) lies 0.04 inside the margin along x. Made anew for every case.
    void scene() {
        // Globals outlive a case on the shared machine. Without these two resets, sensor marks or
        // disabled pairs filed by one case would be seen by the next.
        machine.getGlobals()->setByString(&machine, "__qb_shapesByID", gmVariable());
        machine.getGlobals()->setByString(&machine, "__qb_disabledContacts", gmVariable());
        ASSERT_EQ(run("global me = table(); global pd = table(); me.PhysicsData = pd; global __qb_all = table(me);"), 0);
        gmTableObject* pd = machine.getGlobals()->getByString(&machine, "pd").getTableObject();
        // Has to come between the two scripts: the first creates pd, and the second calls
        // pd.createBody and pd.getCollisionInfo, which need the methods bound here.
        host.registerPhysicsBodyMethods(&machine, pd);
        // The radii add up to 0.5 + 0.35 = 0.85 and the centres are 0.89 apart, so a gap of 0.04
        // remains. info is fetched last, once the body has its circle.
        ASSERT_EQ(run("pd._hostOwner = me; global k = pd.createBody(); global b = pd.bodies[k];"
                      "global d = PHYSICSSHAPECOLLECTIONDEF(); d.addCircle(0.5); b.appendShapes(d);"
                      "global note = table(noteX = 0.89, noteY = 0.0);"
                      "global info = pd.getCollisionInfo(note);"),
                  0);
    }
    // Gives back executeString's result. A fault while the script runs can leave this at 0, as the
    // disableContact call without an argument shows, so such faults are looked for through
    // context.scriptErrorCount.
    int run(const std::string& text) { return machine.executeString(text.c_str(), nullptr, true, "test.gm"); }
    void expectCases(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            scene();
            // Taken after scene has run, so that only errors from this case's own script count.
            const int before = context.scriptErrorCount();
            testing::internal::CaptureStderr();
            // r keeps its value from case to case, so the error checks below are what reveals a
            // script that stopped before setting it.
            const int errors = run(std::string(c.code) + "\nglobal r = (" + c.check + ");");
            const std::string text = testing::internal::GetCapturedStderr();
            EXPECT_EQ(errors, 0) << c.code;
            EXPECT_EQ(context.scriptErrorCount(), before) << c.code << "\n" << text;
            gmVariable value = machine.getGlobals()->getByString(&machine, "r");
            // The type is tested first, so a null or float answer fails the case without being
            // read as an int.
            EXPECT_TRUE(value.isInt() && value.getInt() == 1) << c.code << " => " << c.check;
        }
    }

    // Declaration order matters: machine is made by context, and host is looked up from machine.
    HostContext context{chooseNoteServices};
    gmMachine& machine = context.createMachine();
    PhysicsHost& host = *PhysicsHost::of(&machine);
};

// Contact-info lists as contact recording makes them: from the engine (with native points) or
// from the geometric test (without). Methods of `info` are called on them with `t:f()`.
constexpr const char* kEngineContacts =
    "global c0 = table(_myBody = b, _otherBody = ob, _myShape = 1, _otherShape = -1, _nx = 0.0, _ny = 1.0,"
    " _nativePoints = table(table(x = 7, y = 8)), _nativePointCount = 1);"
    "global c1 = table(_myBody = b, _otherBody = ob, _myShape = 2, _otherShape = 7, _nx = 1.0, _ny = 0.0,"
    " _nativePointCount = 2, _otherSensor = 1);"
    "global c2 = table(_myBody = b, _otherBody = ob, _myShape = 3, _otherShape = 7, _cx = 4.0, _cy = 5.0);"
    "global c3 = table(_myBody = b, _otherBody = ob2, _myShape = 4, _otherShape = 9);"
    "global ob = table(); global ob2 = table();"
    "c0._myBody = b; c0._otherBody = ob; c1._otherBody = ob; c2._otherBody = ob; c3._otherBody = ob2;"
    "global t = table(_contacts = table(c0, c1, c2, c3), _hit = 1, _nx = 0.5, _ny = 0.5);"
    "global __qb_shapesByID = table(); __qb_shapesByID[7] = table(sensor = 1);";

// The scene's info has no _contacts table, so the answers rest on its own fields, and shape id -1
// stands for the note circle. Moving noteX to 0.91 widens the gap from 0.04 to 0.06, which is no
// longer a contact. An entity with PhysicsData but neither bodies nor note fields gives null, and
// a wrapped one reports the entity behind _hostBehavior.
TEST_F(CollisionInfoTest, ANoteCircleWithinTheMarginTouches) {
    expectCases({
        {"", "info != null && info._contacts == null && info._hit == 1 && info.getEntity() == note"},
        {"", "info._nx == -1.0 && info._ny == 0.0 && info._cx > 0.889 && info._cx < 0.891 && info._cy == 0.0"},
        {"global it = info.getCollidingShapeIDList();",
         "it.isValid() == 1 && it.get() == -1 && it.goToNext() == null && it.isValid() == 0"},
        {"", "info.isAllSensors() == 0 && info.isBodyColliding(table()) == 1 && info.isShapeColliding(0) == 0"},
        {"", "info.isMyShapeCollidingWithSensorsOnly(3) == 1 && info.isBodyCollidingWithBody(b, b) == 0"},
        {"global s = info.getShapeCollisionInfo();",
         "s._contacts == null && s.getNumOfMyShapesColliding() == 1 && s.getContactNormal().x == -1.0 &&"
         "s.getMyContactShapeID() == -1 && s.getNumContacts() == 1"},
        {"note.noteX = 0.91;", "pd.getCollisionInfo(note) == null"},
        {"", "pd.getCollisionInfo(table()) == null && pd.getCollisionInfo(5) == null"},
        {"global other = table(); other.PhysicsData = table();", "pd.getCollisionInfo(other) == null"},
        {"global wrapped = table(_hostBehavior = note);", "pd.getCollisionInfo(wrapped).getEntity() == note"},
    });
}

TEST_F(CollisionInfoTest, MethodsReadTheContactTables) {
    // The contacts pair my shapes 1, 2 and 3 with body ob, and my shape 4 with ob2. The other
    // sides are shape -1, then 7 twice, then 9. Only 7 is listed in __qb_shapesByID, as a sensor.
    std::string contacts = kEngineContacts;
    auto with = [&](const char* code) { return contacts + code; };
    // The cases below keep only c_str pointers into these strings, so the vector has to stay
    // unchanged until expectCases returns. Strings joined inside the call itself live until that
    // call is finished.
    const std::vector<std::string> codes = {
        with("global f = info.getFirstShapeCollisionInfo; global s = t:f();"),
        with("global f = info.getShapeCollisionInfo; global s = t:f(9);"),
        with("global f = info.getShapeCollisionInfo; global s = t:f(5);"),
        with("global f = info.getCollidingShapeIDList; global it = t:f();"),
        with("global f = info.isBodyColliding;"),
        with("global f = info.isShapeColliding; global g = info.isBodyCollidingWithShape;"),
        with("global f = info.isBodyCollidingWithBody;"),
        with("global f = info.isAllSensors; global g = info.isMyShapeCollidingWithSensorsOnly;"),
        with("global f = info.getFirstShapeCollisionInfo; global s = t:f(7);"),
    };
    // The first contact's other body selects c0 to c2 and leaves out c3. Shape 5 matches nothing,
    // and the normal then has y 1.0 instead of the table's 0.5. The shape list names 7 once
    // although two contacts have it. isBodyColliding still gives 1 for an argument that is no
    // table, while the form with a shape gives 0. For my shape, an unknown other shape (9) or no
    // contact at all (99) counts as sensors only.
    expectCases({
        {codes[0].c_str(),
         "s._contacts[0] == c0 && s._contacts[1] == c1 && s._contacts[2] == c2 && s._contacts[3] == null &&"
         "s._nx == 0.5 && s.getNumOfMyShapesColliding() == 3"},
        {codes[0].c_str(),
         "s.getMyContactShapeID(1) == 2 && s.getContactNormal(1).x == 1.0 && s.getContactNormal(3).y == 0.0 &&"
         "s.getContactPos().x == 7 && s.getContactPos(0, 4).x == 0.0 && s.getContactPos(2).y == 5.0"},
        {codes[0].c_str(), "s.getNumContacts(0) == 1 && s.getNumContacts(1) == 2 && s.getNumContacts(2) == 0"},
        {codes[1].c_str(), "s._contacts[0] == c3 && s._contacts[1] == null && s.getNumContacts() == 1"},
        {codes[2].c_str(),
         "s.getNumOfMyShapesColliding() == 0 && s.getContactNormal().y == 1.0 && s.getContactNormal(3).y == 1.0"},
        {codes[3].c_str(),
         "it.get() == -1 && it.goToNext() == null && it.get() == 7 && it.goToNext() == null && it.get() == 9 &&"
         "it.goToNext() == null && it.isValid() == 0"},
        {codes[4].c_str(), "t:f(ob2) == 1 && t:f(b) == 1 && t:f(table()) == 0 && t:f(5) == 1"},
        {codes[5].c_str(), "t:f(7) == 1 && t:f(-1) == 0 && t:f(4) == 1 && t:g(ob2, 4) == 1 && t:g(ob, 4) == 0 && t:g(5, 4) == 0"},
        {codes[6].c_str(), "t:f(ob, b) == 1 && t:f(b, ob2) == 1 && t:f(ob, ob2) == 0 && t:f(b) == 0"},
        {codes[7].c_str(), "t:f() == 0 && t:g(1) == 0 && t:g(2) == 1 && t:g(3) == 1 && t:g(4) == 1 && t:g(99) == 1"},
        {(contacts + "t._contacts = table(c1, c2);global f = info.isAllSensors;").c_str(), "t:f() == 1"},
        {(contacts + "t._contacts = table(); global f = info.isAllSensors;").c_str(), "t:f() == 1"},
        {codes[8].c_str(), "s._contacts[0] == c1 && s._contacts[1] == c2"},
    });
}

TEST_F(CollisionInfoTest, DisablingAContactMarksItAndFilesThePair) {
    // Filtered by shape 7, s holds c1 and c2, so both are marked, and the pairs are filed under my
    // shape first: [2][7] and [3][7]. With -1 only c0 is marked and no pair is filed. The
    // note-circle info has no contact list, and disabling on it leaves no mark.
    const std::string code = std::string(kEngineContacts) +
                             "global f = info.getShapeCollisionInfo; global s = t:f(7); s.disableContact(7);";
    expectCases({
        {code.c_str(),
         "c1._disabled == 1 && c2._disabled == 1 && c0._disabled == null && __qb_disabledContacts[2][7] == 1 &&"
         "__qb_disabledContacts[3][7] == 1"},
        {(std::string(kEngineContacts) + "global f = info.getShapeCollisionInfo; global s = t:f(); s.disableContact(-1);")
             .c_str(),
         "c0._disabled == 1 && __qb_disabledContacts == null"},
        {"global s = info.getShapeCollisionInfo(); s.disableContact(3);", "s._disabled == null"},
    });
    // Kept out of expectCases because this call has to raise a script error, which that helper
    // treats as a failure. The text compiles, so run still returns 0.
    scene();
    const int before = context.scriptErrorCount();
    EXPECT_EQ(run("global s = info.getShapeCollisionInfo(); s.disableContact();"), 0);
    EXPECT_NE(context.scriptErrorCount(), before);
}

TEST_F(CollisionInfoTest, ShapeSensorsAndBodiesFromShapeIds) {
    // An id that no shape has, or no id at all, counts as a sensor, and so does a shape whose body
    // is retired. Without pd._hostOwner the entity is still found, but emptying __qb_all as well
    // makes both lookups null. With _hostEntity cleared, getEntity falls back to the owner.
    expectCases({
        {"global id = b.getShapeObjectID(0);",
         "Physics.isShapeSensor(id) == 0 && Physics.isShapeSensor(id + 100) == 1 && Physics.isShapeSensor() == 1"},
        {"global id = b.getShapeObjectID(0); b.setIsSensor(1);", "Physics.isShapeSensor(id) == 1"},
        {"global id = b.getShapeObjectID(0);",
         "Physics.getBodyFromShapeID(id) == b && Physics.getEntityFromShapeID(id) == me && b._hostEntity == me"},
        {"global id = b.getShapeObjectID(0); global wrap = table(); me._hostBehavior = wrap; b._hostEntity = null;",
         "Physics.getEntityFromShapeID(id) == wrap"},
        {"global id = b.getShapeObjectID(0); pd._hostOwner = null;", "Physics.getEntityFromShapeID(id) == me"},
        {"global id = b.getShapeObjectID(0); pd._hostOwner = null; global __qb_all = table();",
         "Physics.getBodyFromShapeID(id) == null && Physics.getEntityFromShapeID(id) == null"},
        {"global id = b.getShapeObjectID(0); b._hostRetired = 1;",
         "Physics.getBodyFromShapeID(id) == null && Physics.getEntityFromShapeID(id) == null && Physics.isShapeSensor(id) == 1"},
        {"", "Physics.getBodyFromShapeID(\"a\") == null && Physics.getBodyFromShapeID(-5) == null"},
        {"b._hostEntity = null; pd._hostOwner = null;", "b.getEntity() == null"},
        {"b._hostEntity = null;", "b.getEntity() == me"},
    });
}

TEST_F(CollisionInfoTest, TheHookSendsReferenceVectorsToTheirBodyAndTheRestToTheCache) {
    scene();
    gmTableWatchFunction hook = host.tableWatchFunction();
    // getPosRef hands out a vector tied to b, while plain is an ordinary table, so the hook has
    // one of each to tell apart.
    ASSERT_EQ(run("global p = b.getPosRef(); global plain = table();"), 0);
    gmTableObject* p = machine.getGlobals()->getByString(&machine, "p").getTableObject();
    gmTableObject* plain = machine.getGlobals()->getByString(&machine, "plain").getTableObject();
    EXPECT_TRUE(p->isWatched());
    EXPECT_TRUE(host.references().knows(p));
    plain->setWatched(true);
    hook(&machine, plain, false);
    EXPECT_FALSE(plain->isWatched());  // the cache takes it and stops watching
    EXPECT_TRUE(p->isWatched());
    // The next script line reads b.x, so the change to the vector has to have reached the body by
    // then.
    EXPECT_EQ(run("p.x = 4.0;"), 0);
    EXPECT_EQ(run("global r = b.x == 4.0;"), 0);
    EXPECT_EQ(machine.getGlobals()->getByString(&machine, "r").getInt(), 1);
    // With true as its last argument the hook drops the vector from the known references.
    hook(&machine, p, true);
    EXPECT_FALSE(host.references().knows(p));
    // Cut loose from its body, a vector stops moving it.
    ASSERT_EQ(run("global v = b.getVelRef(); v._hostRefBody = null; v.x = 3.0; global r = b.vx;"), 0);
    EXPECT_NE(machine.getGlobals()->getByString(&machine, "r").getFloatOrInt(), 3.0f);
}

TEST_F(CollisionInfoTest, PoseCheckReadsTheMemberVector) {
    // expected is the returned verdict and written tells whether the outputs were filled, since
    // the two can differ: x 0.75 gives false and is still written. 0.7499 passes, so the bound
    // itself lies outside. A mainpb that is no table, or is absent, writes nothing.
    struct PoseCase {
        const char* code;
        bool expected;
        bool written;
    };
    const PoseCase cases[] = {
        {"global e = table(mainpb = table(x = 0.75, y = 0));", false, true},
        {"global e = table(mainpb = table(x = 0.7499, y = 0));", true, true},
        {"global e = table(mainpb = table(y = 0.5));", true, true},
        {"global e = table(mainpb = 5);", false, false},
        {"global e = table();", false, false},
    };
    for (const PoseCase& c : cases) {
        ASSERT_EQ(run(c.code), 0);
        gmTableObject* e = machine.getGlobals()->getByString(&machine, "e").getTableObject();
        // -9 occurs in none of the case tables, so another value afterwards shows that the call
        // filled x.
        float x = -9.0f, y = -9.0f;
        EXPECT_EQ(host.readVec2Field(&machine, e, "mainpb", 0.0f, 0.0f, &x, &y), c.expected) << c.code;
        EXPECT_EQ(x != -9.0f, c.written) << c.code;
    }
}

}  // namespace
}  // namespace physhosttest
