// Prints the bits of the physics host's shape geometry for fixed bodies: density mass, centres,
// inverse inertia, ray bounds and the entity cache's bounds. Builds by different compilers and at
// different optimisation levels must print the same lines. Then a stepped scene: static boxes and
// polygons, moving circles, boxes and polygons under thrust, decay, caps and forces, and the bits
// of every moving body after 2,000 host steps; then ray casts, rectangle queries, point tests and
// contact normals and points over the scene where it came to rest. Then a contact scene, and last
// a scene of joints and surroundings: a revolute joint with limits and a motor, pins at and off
// the centre of mass, relative and distance joints, ground outlines, a wall, a telescope extending
// and a body retired mid-run.
#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/host_context.h"
#include "app/script/host_api.h"
#include "app/services/neutral_services.h"
#include "physics/host/body_model.h"
#include "physics/host/contact_queries.h"
#include "physics/host/physics_host.h"
#include "physics/host/ray_casts.h"
#include "physics/host/thrust_motion.h"
#include "physics/host/entity_cache.h"
#include "physics/host/ground_gathering.h"
#include "physics/host/shape_defs.h"
#include "physics/host/shape_geometry.h"
#include "script/machine.h"
#include "script/thread.h"
#include "script/native_methods.h"

namespace {

// One shape of a body definition, with its place and turn relative to the body. The kind decides
// which sizes count: r for a circle, w and h for a box, points for a polygon; the rest are left at
// zero or empty.
struct Item {
    enum Kind { circle, box, polygon } kind;
    float x, y, rot, r, w, h;
    std::vector<ShapePoint> points;
};

struct Body {
    const char* name;
    float x, y, ang, density;
    std::vector<Item> items;
};

// Builds the script table that appendShapesFromTable reads in main. A polygon is told by its
// "poly" list and "count"; circles and boxes share one layout and differ in the "box" flag, so
// both carry r, w and h.
gmTableObject* itemTable(gmMachine* a_machine, const Item& a_item) {
    gmTableObject* item = a_machine->allocTableObject();
    auto setFloat = [&](const char* key, float value) {
        item->setByString(a_machine, key, gmVariable::makeFloat(value));
    };
    setFloat("x", a_item.x);
    setFloat("y", a_item.y);
    setFloat("rot", a_item.rot);
    if (a_item.kind == Item::polygon) {
        gmTableObject* poly = a_machine->allocTableObject();
        for (const ShapePoint& p : a_item.points) {
            gmTableObject* vertex = a_machine->allocTableObject();
            vertex->setByString(a_machine, "x", gmVariable::makeFloat(p.x));
            vertex->setByString(a_machine, "y", gmVariable::makeFloat(p.y));
            // Using the count as the key appends, which holds as long as the keys run from 0
            // without gaps. The vertex order is kept, and with it the winding.
            poly->set(a_machine, poly->count(), gmVariable(vertex));
        }
        item->setByString(a_machine, "poly", gmVariable(poly));
        item->setByString(a_machine, "count", gmVariable::makeInt(static_cast<int>(a_item.points.size())));
    } else {
        item->setByString(a_machine, "box", gmVariable::makeInt(a_item.kind == Item::box ? 1 : 0));
        setFloat("r", a_item.r);
        setFloat("w", a_item.w);
        setFloat("h", a_item.h);
    }
    return item;
}

// An FNV-1a hash over the bytes of the floats mixed in. It depends on their order and on exact
// bits, so 0.0 and -0.0 give different values and a difference in the last bit of one float
// changes the line that is printed.
struct Bits {
    uint64_t value = 14695981039346656037ull;
    void mix(float f) {
        const uint32_t bits = std::bit_cast<uint32_t>(f);
        // Bytes are taken from the lowest up by shifting, not by reading memory, so the byte order
        // of the platform does not enter the hash.
        for (int i = 0; i < 4; ++i) {
            value ^= (bits >> (8 * i)) & 0xFFu;
            value *= 1099511628211ull;
        }
    }
};

// Reads a number for hashing. Integers become floats, and a value that is neither becomes -1, so
// an absent field still takes its place in the sequence but hashes like a stored -1.
float member(gmMachine* a_machine, gmTableObject* a_table, const char* a_key) {
    gmVariable value = a_table->getByString(a_machine, a_key);
    return value.isFloat() ? value.getFloat() : value.isInt() ? static_cast<float>(value.getInt()) : -1.0f;
}

// Gives the scenes a real PhysicsHost with neutral services around it. The services are members,
// and services() hands out plain pointers to them, so those pointers hold just as long as this
// object lives.
class SceneProviders final : public ServiceProviders {
public:
    SceneProviders(WorldState& a_world, const Vfs& a_vfs) : m_entities(a_world), m_graphics(a_vfs) {}
    HostServices services() { return {&m_entities, &m_graphics, &m_physics, &m_audio, &m_online, &m_shell}; }

private:
    NeutralEntityService m_entities;
    NeutralGraphicsService m_graphics;
    PhysicsHost m_physics;
    NeutralAudioService m_audio;
    NeutralOnlineService m_online;
    NeutralShellService m_shell;
};

// HostContext calls this to get its services. The pointers written to a_services lead into the
// heap object, so they stay good when the unique_ptr is moved to the caller, who must keep it
// while they are in use.
std::unique_ptr<ServiceProviders> chooseSceneServices(WorldState& a_world, const Vfs& a_vfs, HostServices& a_services) {
    auto providers = std::make_unique<SceneProviders>(a_world, a_vfs);
    a_services = providers->services();
    return providers;
}

// A small fixed generator: the scene is the same on every build.
struct Lcg {
    uint32_t state = 12345u;
    float next(float low, float high) {
        // Unsigned arithmetic wraps at 32 bits by the language's rules, so the sequence is the
        // same everywhere.
        state = state * 1664525u + 1013904223u;
        // The upper 24 bits convert to float exactly, and dividing by 2 to the power 24 brings
        // them into 0 up to, but not including, 1. For next(-3, 3), a shifted state of 8388608
        // gives 0.5 and so 0.
        return low + (high - low) * static_cast<float>(state >> 8) / 16777216.0f;
    }
};

void setNumber(gmMachine* a_machine, gmTableObject* a_table, const char* a_key, float a_value) {
    a_table->setByString(a_machine, a_key, gmVariable::makeFloat(a_value));
}

// Links an entity, its PhysicsData and one body at index 0, and appends the entity to a_all. The
// body is returned, not the entity; callers that need the entity take the last entry of a_all, so
// they must do it before adding another. Fixed bodies are made with a mass of 0.
gmTableObject* sceneBody(gmMachine* a_machine, PhysicsHost& a_host, gmTableObject* a_all, float a_x, float a_y,
                         float a_mass) {
    gmTableObject* entity = a_machine->allocTableObject();
    gmTableObject* physics = a_machine->allocTableObject();
    physics->setByString(a_machine, "_hostOwner", gmVariable(entity));
    entity->setByString(a_machine, "PhysicsData", gmVariable(physics));
    a_all->set(a_machine, a_all->count(), gmVariable(entity));
    gmTableObject* body = newScriptBody(a_machine);
    a_host.physicsDataBodies(a_machine, physics)->set(a_machine, 0, gmVariable(body));
    setNumber(a_machine, body, "x", a_x);
    setNumber(a_machine, body, "y", a_y);
    setNumber(a_machine, body, "mass", a_mass);
    // The empty list must be there before sceneShape is called, since that function appends to it
    // without a check.
    body->setByString(a_machine, "_hostShapes", gmVariable(a_machine->allocTableObject()));
    return body;
}

// Appends an empty shape and links it back to its body. The caller then makes it a circle with
// "r", a box with "box", "w" and "h", or a polygon through scenePolygon.
gmTableObject* sceneShape(gmMachine* a_machine, gmTableObject* a_body) {
    gmTableObject* shapes = a_body->getByString(a_machine, "_hostShapes").getTableObject();
    gmTableObject* shape = a_machine->allocTableObject();
    shapes->set(a_machine, shapes->count(), gmVariable(shape));
    shape->setByString(a_machine, "_hostBody", gmVariable(a_body));
    return shape;
}

void scenePolygon(gmMachine* a_machine, gmTableObject* a_shape, const std::vector<ShapePoint>& a_points) {
    gmTableObject* poly = a_machine->allocTableObject();
    for (const ShapePoint& p : a_points) {
        gmTableObject* vertex = a_machine->allocTableObject();
        setNumber(a_machine, vertex, "x", p.x);
        setNumber(a_machine, vertex, "y", p.y);
        poly->set(a_machine, poly->count(), gmVariable(vertex));
    }
    a_shape->setByString(a_machine, "poly", gmVariable(poly));
}

// Files every shape of the scene by id, as appended shapes are.
void fileShapes(gmMachine* a_machine, gmTableObject* a_all) {
    gmTableObject* byId = a_machine->allocTableObject();
    // A fresh table replaces whatever the global held, so ids restart at 0 and follow the order of
    // a_all.
    a_machine->getGlobals()->setByString(a_machine, "__qb_shapesByID", gmVariable(byId));
    int next = 0;
    for (int i = 0; i < a_all->count(); ++i) {
        // The chain of lookups has no null checks: an entity in a_all must have PhysicsData with a
        // body at index 0 and a shape list, as sceneBody makes them. An entity that has just an
        // outline, as in the joint scene, would break it.
        gmTableObject* physics = a_all->get(i).getTableObject()->getByString(a_machine, "PhysicsData").getTableObject();
        gmTableObject* body = physics->getByString(a_machine, "bodies").getTableObject()->get(0).getTableObject();
        gmTableObject* shapes = body->getByString(a_machine, "_hostShapes").getTableObject();
        for (int k = 0; k < shapes->count(); ++k) {
            gmTableObject* shape = shapes->get(k).getTableObject();
            shape->setByString(a_machine, "_hostShapeID", gmVariable::makeInt(next));
            byId->set(a_machine, next++, gmVariable(shape));
        }
    }
}

// The queries over the scene as it stands: every answer mixed into one line per kind.
int queryScene(HostContext& a_context, gmMachine& a_machine, gmTableObject* a_all,
               const std::vector<gmTableObject*>& a_moving) {
    // The script below calls functions of Physics, so the host's API has to be registered before
    // it runs, and the shapes filed by id before it asks about them.
    registerHostApi(a_context, "");
    fileShapes(&a_machine, a_all);
    Lcg random;
    // The queries have their own seed, so their rays do not shift when the scene is built with
    // more or fewer draws.
    random.state = 2024u;
    gmTableObject* rays = a_machine.allocTableObject();
    a_machine.getGlobals()->setByString(&a_machine, "rays", gmVariable(rays));
    for (int i = 0; i < 96; ++i) {
        gmTableObject* row = a_machine.allocTableObject();
        for (const char* key : {"a", "b"}) {
            gmTableObject* point = a_machine.allocTableObject();
            const float x = random.next(-32, 32);
            const float y = random.next(-32, 32);
            setNumber(&a_machine, point, "x", x);
            setNumber(&a_machine, point, "y", y);
            row->setByString(&a_machine, key, gmVariable(point));
        }
        rays->set(&a_machine, i, gmVariable(row));
    }
    // put stores answers under a running index, so their order is part of the hash. The loop
    // number varies the arguments: i % 2 and i % 3 change the modes, and (i % 5) * 7 + 1 runs
    // through 1, 8, 15, 22 and 29. The hit's details are stored only when lambda was filled in, so
    // the number of answers also depends on what the rays meet.
    const char* script =
        "global answers = table(); global k = 0;"
        "global put = function(v) { answers[k] = v; global k = k + 1; };"
        "for (i = 0; i < 96; i += 1) {"
        "  local a = rays[i].a; local b = rays[i].b; local res = table();"
        "  put(Physics.raycastSimple(a, b));"
        "  put(Physics.raycastOne(a, b, i % 2, i % 3, res, null, -1, (i % 5) * 7 + 1));"
        "  if (res.lambda != null) { put(res.lambda); put(res.nx); put(res.ny); put(res.x); put(res.y); }"
        "  local it = Physics.raycastShapes(a, b, 1, 1);"
        "  while (it.isValid()) { put(it.get()); it.goToNext(); }"
        "  it = Physics.raycast(a, b);"
        "  while (it.isValid()) { put(tableCount(it.get())); it.goToNext(); }"
        "  it = Physics.getShapesWithin(a.x, a.y, b.x * 0.1, 2.0);"
        "  while (it.isValid()) { put(it.get()); it.goToNext(); }"
        "}";
    if (a_machine.executeString(script, nullptr, true, "queries.gm") != 0) {
        std::printf("query scene: the script does not compile\n");
        return 1;
    }
    gmTableObject* answers = a_machine.getGlobals()->getByString(&a_machine, "answers").getTableObject();
    Bits rayBits;
    for (int i = 0; i < answers->count(); ++i) {
        const gmVariable value = answers->get(i);
        // Answers that are not numbers, such as tables or null, mix as -1: for them the hash
        // records their place in the sequence, not what they hold.
        rayBits.mix(value.isFloat() ? value.getFloat() : value.isInt() ? static_cast<float>(value.getInt()) : -1.0f);
    }
    std::printf("query rays %d %016" PRIx64 "\n", answers->count(), rayBits.value);

    Bits pointBits, contactBits;
    std::vector<ShapeRecord> statics, records;
    // Entities 0 to 3 are the walls and 4 to 15 the twelve fixed shapes, in the order steppedScene
    // adds them. A change to that order or to the number of walls must be followed here. statics
    // gathers the shapes of all twelve.
    for (int i = 4; i < 16; ++i) {
        gmTableObject* physics = a_all->get(i).getTableObject()->getByString(&a_machine, "PhysicsData").getTableObject();
        collectPhysicsDataShapes(&a_machine, physics, statics, nullptr, false);
    }
    for (gmTableObject* body : a_moving) {
        float x = random.next(-30, 30);
        float y = random.next(-30, 30);
        pointBits.mix(isPointWithinBody(&a_machine, body, x, y) ? 1.0f : 0.0f);
        // The first point is random and will often miss; this one lies 0.1 beside the body's own
        // position, so the test is also asked close to the body.
        pointBits.mix(isPointWithinBody(&a_machine, body, member(&a_machine, body, "x") + 0.1f,
                                        member(&a_machine, body, "y")) ? 1.0f : 0.0f);
        // The list is reused and emptied for each body, so the pairs below involve that body's
        // shapes alone.
        records.clear();
        collectBodyShapes(&a_machine, body, records, false, false);
        for (const ShapeRecord& mine : records) {
            for (const ShapeRecord& other : statics) {
                // A record without points is a circle and is tested by centre and radius; boxes
                // and polygons both go through their points. The fixed shapes gathered above are
                // boxes and polygons, so the other side can be taken by its points.
                const QueryContact contact = mine.points.empty()
                                                 ? circlePolygonQuery(mine.centreX, mine.centreY, mine.radius, other.points)
                                                 : polygonPolygonQuery(mine.points, other.points);
                // Pairs that do not touch add nothing, so the hash covers the depth, normal and
                // point of real contacts only.
                if (!contact.touching) continue;
                for (float f : {contact.depth, contact.nx, contact.ny, contact.px, contact.py}) contactBits.mix(f);
            }
        }
    }
    std::printf("query points %016" PRIx64 "\n", pointBits.value);
    std::printf("query contacts %016" PRIx64 "\n", contactBits.value);
    return 0;
}

// Returns 0 when the scene and its queries ran, 1 when a check failed. Building order matters
// throughout: the generator is shared, so an extra draw or body changes the values that follow and
// with them the printed hashes.
int steppedScene() {
    HostContext context(chooseSceneServices);
    gmMachine& machine = context.createMachine();
    PhysicsHost& host = *PhysicsHost::of(&machine);
    gmCollectionGuard hold(&machine);
    gmTableObject* all = machine.allocTableObject();
    // The entity list is published before anything is added; sceneBody then appends to this same
    // table.
    machine.getGlobals()->setByString(&machine, "__qb_all", gmVariable(all));
    Lcg random;
    // The walls of a 60 x 60 box, and static boxes and polygons inside it.
    const float walls[4][4] = {{0, -31, 62, 2}, {0, 31, 62, 2}, {-31, 0, 2, 62}, {31, 0, 2, 62}};
    // A wall centred at 31 with a thickness of 2 has its inner face at 30, which gives the 60
    // units between opposite walls. The length of 62 lets neighbouring walls overlap at the
    // corners.
    for (const auto& wall : walls) {
        gmTableObject* shape = sceneShape(&machine, sceneBody(&machine, host, all, wall[0], wall[1], 0.0f));
        shape->setByString(&machine, "box", gmVariable::makeInt(1));
        setNumber(&machine, shape, "w", wall[2]);
        setNumber(&machine, shape, "h", wall[3]);
    }
    for (int i = 0; i < 12; ++i) {
        // One draw per statement: the order of evaluating arguments is the compiler's.
        const float x = random.next(-25, 25);
        const float y = random.next(-25, 25);
        gmTableObject* body = sceneBody(&machine, host, all, x, y, 0.0f);
        setNumber(&machine, body, "ang", random.next(-3, 3));
        gmTableObject* shape = sceneShape(&machine, body);
        if (i % 2 == 0) {
            shape->setByString(&machine, "box", gmVariable::makeInt(1));
            setNumber(&machine, shape, "w", random.next(0.5f, 3));
            setNumber(&machine, shape, "h", random.next(0.5f, 3));
        } else {
            scenePolygon(&machine, shape, {{0, 0}, {1.5f, 0.2f}, {1.2f, 1.4f}, {-0.3f, 1.1f}});
        }
    }
    std::vector<gmTableObject*> moving;
    for (int i = 0; i < 200; ++i) {
        // Starting positions stay within 28 of the centre, leaving 2 units to the walls, more than
        // the largest shape here reaches.
        const float x = random.next(-28, 28);
        const float y = random.next(-28, 28);
        gmTableObject* body = sceneBody(&machine, host, all, x, y, 1.0f);
        gmTableObject* shape = sceneShape(&machine, body);
        // The three kinds take different numbers of draws: one for a circle, two for a box, none
        // for a polygon. Changing a body's kind therefore shifts the random values of the bodies
        // after it.
        if (i % 3 == 0) {
            setNumber(&machine, shape, "r", random.next(0.2f, 0.6f));
        } else if (i % 3 == 1) {
            shape->setByString(&machine, "box", gmVariable::makeInt(1));
            setNumber(&machine, shape, "w", random.next(0.3f, 1.0f));
            setNumber(&machine, shape, "h", random.next(0.3f, 1.0f));
        } else {
            scenePolygon(&machine, shape, {{0, 0}, {0.8f, 0}, {0.4f, 0.7f}});
        }
        setNumber(&machine, body, "_hostMassInertia", random.next(0.05f, 0.3f));
        setNumber(&machine, body, "vx", random.next(-0.01f, 0.01f));
        setNumber(&machine, body, "vy", random.next(-0.01f, 0.01f));
        setNumber(&machine, body, "rotateVel", random.next(-0.002f, 0.002f));
        setNumber(&machine, body, "ang", random.next(-3, 3));
        // The different divisors mix the settings across the bodies: body 0 has all five, body 56
        // has velocity decay, the rotation cap and thrust, and body 1 has none.
        if (i % 4 == 0) setNumber(&machine, body, "_hostVelocityDecay", 0.995f);
        if (i % 5 == 0) setNumber(&machine, body, "_hostRotationDecay", 0.99f);
        if (i % 6 == 0) setNumber(&machine, body, "maxSpeed", 0.008f);
        if (i % 7 == 0) setNumber(&machine, body, "maxRotateSpeed", 0.001f);
        if (i % 8 == 0) setNumber(&machine, body, "_hostThrustAcc", 0.00002f);
        moving.push_back(body);
    }
    for (int frame = 0; frame < 2000; ++frame) {
        for (size_t i = 0; i < moving.size(); ++i) {
            gmTableObject* body = moving[i];
            // The bodies picked here are those given _hostThrustAcc above, so the two tests on i %
            // 8 must stay alike. The input is queued again on every third frame, before the step.
            if (i % 8 == 0 && frame % 3 == 0)
                queueBodyInputOnce(&machine, body, "_hostThrust", "_hostPendingThrust", "_hostThrustAcc", 1.0f);
            // Every ninth body gets a force and a torque once in 50 frames, ahead of the step, so
            // the pushes fall at the same points in each run.
            if (i % 9 == 0 && frame % 50 == 0) {
                setNumber(&machine, body, "_hostForceX", 0.0004f);
                setNumber(&machine, body, "_hostTorque", 0.00001f);
            }
        }
        // The step length is a constant, about a sixtieth of a second in milliseconds, so no clock
        // enters the result; 2,000 steps make roughly 33 seconds.
        host.stepPhysics(&machine, 16.666666f, false);
    }
    unsigned long long native = 0, fallback = 0;
    host.stepCounters(&native, &fallback);
    // All 2,000 steps must have been counted as native, otherwise the scene fails before it prints
    // a hash that would describe something else.
    if (native != 2000) {
        std::printf("stepped scene: %llu native steps\n", native);
        return 1;
    }
    Bits total;
    // Each body gets its own hash besides the total, so that when two builds differ the first
    // differing line tells which body to look at.
    for (size_t i = 0; i < moving.size(); ++i) {
        Bits bits;
        for (const char* key : {"x", "y", "ang", "vx", "vy", "rotateVel", "_hostSleeping"}) {
            bits.mix(member(&machine, moving[i], key));
            total.mix(member(&machine, moving[i], key));
        }
        std::printf("step body %zu %016" PRIx64 "\n", i, bits.value);
    }
    std::printf("step scene %016" PRIx64 "\n", total.value);
    // The queries come after the last step because they read positions from the body tables as the
    // run left them.
    return queryScene(context, machine, all, moving);
}

// contactNotes(me, other): the normals and points of my contacts with the other, flat.
int contactNotesNative(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    gmTableObject* notes = machine->allocTableObject();
    // With fewer than two arguments, or with arguments that are not tables, the pointers are null
    // and the lookups below are skipped.
    gmTableObject* me = a_thread->getNumParams() > 1 ? a_thread->paramVar(0).getTableObject() : nullptr;
    gmTableObject* other = a_thread->getNumParams() > 1 ? a_thread->paramVar(1).getTableObject() : nullptr;
    gmTableObject* physics = me ? me->getByString(machine, "PhysicsData").getTableObject() : nullptr;
    if (physics && other) {
        gmTableObject* contacts = machine->allocTableObject();
        // filterEntityContacts fills the contacts table and returns how many there are. Four
        // values per contact are then copied, so two contacts give eight entries.
        const int count = filterEntityContacts(machine, physics, other, contacts, nullptr, nullptr, false);
        for (int i = 0; i < count; ++i) {
            gmTableObject* contact = contacts->get(i).getTableObject();
            for (const char* key : {"_nx", "_ny", "_cx", "_cy"})
                notes->set(machine, notes->count(), contact->getByString(machine, key));
        }
    }
    // A table is pushed even when it is empty, so the script's foreach has something to walk.
    a_thread->pushTable(notes);
    return GM_OK;
}

// The handlers write one flat stream: a tag from 1000 to 4000, two entity names, then four numbers
// per contact. The names run up to 85, well below the tags. onPre reads the contact snapshot
// directly, while the other three go through contactNotes. Since it is all one list, the order in
// which handlers are called is part of the hash.
const char* kContactHandlers =
    "global NOTES = table(); global noteCount = 0;"
    "global note = function(v) { NOTES[noteCount] = v; global noteCount = noteCount + 1; };"
    "global heard = function(kind, me, other) { note(kind); note(me.name); note(other.name);"
    "  foreach (v in contactNotes(me, other)) { note(v); } };"
    "global onPre = function(o) { note(1000); note(.name); note(o.name);"
    "  foreach (c in __qb_contactSnapshot.contacts) { note(c._nx); note(c._ny); note(c._cx); note(c._cy); } };"
    "global onCol = function(o) { heard(2000, this, o); };"
    "global onTouch = function(o) { heard(3000, this, o); };"
    "global onSep = function(o) { heard(4000, this, o); };";

// Moving piles among ground outlines, a moving player, and handlers on one entity in five that
// note who hears what and the contact normals and points they can read.
int contactScene() {
    HostContext context(chooseSceneServices);
    gmMachine& machine = context.createMachine();
    PhysicsHost& host = *PhysicsHost::of(&machine);
    gmFunctionObject* notesFunction = machine.allocFunctionObject(contactNotesNative);
    machine.getGlobals()->setByString(&machine, "contactNotes", gmVariable(notesFunction));
    // The handlers must be defined before entities are made, because named copies them from the
    // globals into the entity.
    if (machine.executeString(kContactHandlers, nullptr, true, "contacts.gm") != 0) {
        std::printf("contact scene: handlers do not compile\n");
        return 1;
    }
    gmCollectionGuard hold(&machine);
    gmTableObject* all = machine.allocTableObject();
    machine.getGlobals()->setByString(&machine, "__qb_all", gmVariable(all));
    Lcg random;
    int shapeId = 0;
    // Names the entity last added to all, so it has to be called right after the sceneBody that
    // made it. An index divisible by five also gets the four handlers.
    auto named = [&](gmTableObject*, int index) {
        gmTableObject* entity = all->get(all->count() - 1).getTableObject();
        entity->setByString(&machine, "name", gmVariable::makeInt(index));
        if (index % 5 == 0) {
            for (auto [member, handler] : {std::pair{"onEntityCollidePreSolve", "onPre"}, {"onEntitySeparate", "onSep"},
                                           {"onEntityCollide", "onCol"}, {"onEntityTouch", "onTouch"}})
                entity->setByString(&machine, member, machine.getGlobals()->getByString(&machine, handler));
        }
        return entity;
    };
    // Numbers the shapes across the whole scene in the order they are made, as contactScene does
    // not go through fileShapes.
    auto idShape = [&](gmTableObject* body) {
        gmTableObject* shape = sceneShape(&machine, body);
        shape->setByString(&machine, "_hostShapeID", gmVariable::makeInt(shapeId++));
        return shape;
    };
    // Grounds with corner outlines: a floor, two walls and a ledge.
    const float grounds[4][4] = {{0, -20, 44, 2}, {-21, 0, 2, 40}, {21, 0, 2, 40}, {-5, -5, 10, 1}};
    int index = 0;
    for (const auto& g : grounds) {
        gmTableObject* body = sceneBody(&machine, host, all, g[0], g[1], 0.0f);
        gmTableObject* entity = named(body, index++);
        entity->setByString(&machine, "_hostProc", gmVariable(machine.allocStringObject("Level_Ground")));
        gmTableObject* config = machine.allocTableObject();
        entity->setByString(&machine, "configureData", gmVariable(config));
        setNumber(&machine, config, "posX", g[0]);
        setNumber(&machine, config, "posY", g[1]);
        // The corners are relative to posX and posY and half the size away from them. The floor,
        // 44 by 2, gets (-22, -1), (22, -1), (22, 1) and (-22, 1), the same extent as the box
        // shape given to the body below.
        const float corners[4][2] = {{-g[2] / 2, -g[3] / 2}, {g[2] / 2, -g[3] / 2}, {g[2] / 2, g[3] / 2},
                                     {-g[2] / 2, g[3] / 2}};
        const char* keys[4][2] = {{"ax", "ay"}, {"bx", "by"}, {"cx", "cy"}, {"dx", "dy"}};
        for (int k = 0; k < 4; ++k) {
            setNumber(&machine, config, keys[k][0], corners[k][0]);
            setNumber(&machine, config, keys[k][1], corners[k][1]);
        }
        gmTableObject* shape = idShape(body);
        shape->setByString(&machine, "box", gmVariable::makeInt(1));
        setNumber(&machine, shape, "w", g[2]);
        setNumber(&machine, shape, "h", g[3]);
    }
    std::vector<gmTableObject*> moving;
    for (int i = 0; i < 80; ++i) {
        // Piles: four columns of loosely stacked bodies drifting toward each other.
        const float column = static_cast<float>(i % 4) * 8.0f - 12.0f;
        const float x = column + random.next(-1, 1);
        // i % 4 picks a column at -12, -4, 4 or 12, and i / 4 the row, from -15 up to 5.9. The row
        // spacing of 1.1 is more than the largest circle's diameter of 1.0 and the tallest box's
        // 0.9, so bodies in one column start apart.
        const float y = static_cast<float>(i / 4) * 1.1f - 15.0f;
        gmTableObject* body = sceneBody(&machine, host, all, x, y, 1.0f);
        named(body, index++);
        gmTableObject* shape = idShape(body);
        // Parity follows the column, so the columns at -12 and 4 are made of circles and those at
        // -4 and 12 of boxes.
        if (i % 2 == 0) {
            setNumber(&machine, shape, "r", random.next(0.3f, 0.5f));
        } else {
            shape->setByString(&machine, "box", gmVariable::makeInt(1));
            setNumber(&machine, shape, "w", random.next(0.4f, 0.9f));
            setNumber(&machine, shape, "h", random.next(0.4f, 0.9f));
        }
        setNumber(&machine, body, "_hostMassInertia", random.next(0.05f, 0.3f));
        // The two left columns move right and the two right ones move left, which brings the piles
        // into each other.
        setNumber(&machine, body, "vx", column < 0 ? 0.004f : -0.004f);
        setNumber(&machine, body, "vy", random.next(-0.006f, -0.002f));
        moving.push_back(body);
    }
    gmTableObject* playerBody = sceneBody(&machine, host, all, 0.0f, 10.0f, 1.0f);
    // The number 85 is divisible by five, so the player carries the handlers as well; the running
    // index stands at 84 here.
    gmTableObject* player = named(playerBody, 85);
    player->setByString(&machine, "_hostProc", gmVariable(machine.allocStringObject("Trundel_Player")));
    player->setByString(&machine, "mainpb", gmVariable(playerBody));
    setNumber(&machine, idShape(playerBody), "r", 0.5f);
    setNumber(&machine, playerBody, "_hostMassInertia", 0.2f);
    moving.push_back(playerBody);
    for (int frame = 0; frame < 600; ++frame) {
        // Written anew before each step, over whatever the last one left, so the player keeps
        // pressing down onto the pile instead of coming to rest.
        setNumber(&machine, playerBody, "vy", -0.008f);
        host.stepPhysics(&machine, 16.666666f, false);
        // The events are sent after the step, separations before collisions. Swapping the two
        // calls would reorder the notes and change the hash.
        host.sendEntitySeparateEvents(&machine);
        host.sendEntityCollideEvents(&machine);
    }
    gmTableObject* notes = machine.getGlobals()->getByString(&machine, "NOTES").getTableObject();
    Bits heard;
    const int count = notes->count();
    for (int i = 0; i < count; ++i) {
        const gmVariable value = notes->get(i);
        if (value.isInt()) {
            heard.mix(static_cast<float>(value.getInt()));
        } else if (value.isFloat()) {
            // A NaN is the one float that differs from itself. It ends the scene with a failure,
            // since hashing it would hide it in a line that looks like any other.
            if (value.getFloat() != value.getFloat()) {
                std::printf("contact scene: a NaN reached a handler\n");
                return 1;
            }
            heard.mix(value.getFloat());
        }
    }
    Bits bodies;
    for (gmTableObject* body : moving) {
        for (const char* key : {"x", "y", "ang", "vx", "vy", "rotateVel", "_hostSleeping"})
            bodies.mix(member(&machine, body, key));
    }
    std::printf("contact notes %d %016" PRIx64 "\n", count, heard.value);
    std::printf("contact bodies %016" PRIx64 "\n", bodies.value);
    // If no handler was called the hash would still be steady but would show nothing, so an empty
    // list counts as a failure.
    return count > 0 ? 0 : 1;
}

// Outlines as entity outlines give them: the entity's `outline` list of points.
bool sceneOutline(gmMachine* a_machine, gmTableObject* a_entity, GroundView& a_view) {
    // The body shapes are gathered first, and an entity without an outline keeps that result.
    // Where there is an outline, its points take the place of the shapes and the entity counts as
    // ground.
    const bool bodies = gatherBodyShapesView(a_machine, a_entity, a_view);
    gmTableObject* outline = a_entity->getByString(a_machine, "outline").getTableObject();
    if (!outline) return bodies;
    a_view.shapes.clear();
    for (int i = 0; i < outline->count(); ++i) {
        gmTableObject* point = outline->get(i).getTableObject();
        a_view.points.push_back({member(a_machine, point, "x"), member(a_machine, point, "y")});
    }
    return true;
}

int jointGroundScene() {
    HostContext context(chooseSceneServices);
    gmMachine& machine = context.createMachine();
    PhysicsHost& host = *PhysicsHost::of(&machine);
    // The gathering function is replaced before the first step, so the outlines set on the
    // entities below are seen from the start.
    host.world().grounds.gather = sceneOutline;
    gmCollectionGuard hold(&machine);
    gmTableObject* globals = machine.getGlobals();
    gmTableObject* all = machine.allocTableObject();
    globals->setByString(&machine, "__qb_all", gmVariable(all));
    gmTableObject* physics = machine.allocTableObject();
    globals->setByString(&machine, "Physics", gmVariable(physics));
    // This scene builds its own Physics table with just createJoint, the one function of it that
    // the setup script calls.
    registerNativeMethod(&machine, physics, "createJoint", host.native(PhysicsNative::createJoint));
    auto publish = [&](const char* name, gmTableObject* table) {
        globals->setByString(&machine, name, gmVariable(table));
    };
    // Makes a circle and publishes its body as a global, so the setup script can name it. The
    // script's own globals r, p, q, v, k and t must stay distinct from these names.
    auto circleBody = [&](const char* name, float x, float y, float mass, float r) {
        gmTableObject* body = sceneBody(&machine, host, all, x, y, mass);
        setNumber(&machine, sceneShape(&machine, body), "r", r);
        setNumber(&machine, body, "_hostMassInertia", 0.1f);
        gmTableObject* entity = all->get(all->count() - 1).getTableObject();
        // The link from the body to its PhysicsData is needed later, when the body to be retired
        // is looked up through it.
        body->setByString(&machine, "_hostPhysics", entity->getByString(&machine, "PhysicsData"));
        publish(name, body);
        return body;
    };
    // A floor outline under everything, and a slope.
    for (const auto& ground : {std::vector<ShapePoint>{{-40, -6}, {40, -6}, {40, -5}, {-40, -5}},
                               std::vector<ShapePoint>{{10, -5}, {20, -5}, {20, -1}}}) {
        gmTableObject* entity = machine.allocTableObject();
        gmTableObject* outline = machine.allocTableObject();
        for (const ShapePoint& p : ground) {
            gmTableObject* point = machine.allocTableObject();
            setNumber(&machine, point, "x", p.x);
            setNumber(&machine, point, "y", p.y);
            outline->set(&machine, outline->count(), gmVariable(point));
        }
        entity->setByString(&machine, "outline", gmVariable(outline));
        all->set(&machine, all->count(), gmVariable(entity));
    }
    // The wall of the game process: a tall category-1024 box at the right.
    gmTableObject* game = machine.allocTableObject();
    globals->setByString(&machine, "__qb_active", gmVariable(game));
    gmTableObject* wall = machine.allocTableObject();
    gmTableObject* wallData = machine.allocTableObject();
    wall->setByString(&machine, "PhysicsData", gmVariable(wallData));
    gmTableObject* wallBody = newScriptBody(&machine);
    physicsDataBodies(&machine, wallData)->set(&machine, 0, gmVariable(wallBody));
    setNumber(&machine, wallBody, "x", 30.0f);
    wallBody->setByString(&machine, "_hostShapes", gmVariable(machine.allocTableObject()));
    gmTableObject* wallShape = sceneShape(&machine, wallBody);
    wallShape->setByString(&machine, "box", gmVariable::makeInt(1));
    wallShape->setByString(&machine, "category", gmVariable::makeInt(1024));
    setNumber(&machine, wallShape, "w", 1.0f);
    setNumber(&machine, wallShape, "h", 40.0f);
    game->setByString(&machine, "wallEntity", gmVariable(wall));

    // A braced list is evaluated from left to right, so the bodies join all in the order written.
    // The pairs stand close together for their joints, and "doomed" must stay last because the
    // loop takes it with back().
    std::vector<gmTableObject*> moving = {
        circleBody("a", -10, 0, 1.0f, 0.4f),     circleBody("b", -9, 0, 1.0f, 0.4f),
        circleBody("c", -4, 2, 1.0f, 0.3f),      circleBody("d", 0, 3, 1.0f, 0.5f),
        circleBody("e", 4, 0, 1.0f, 0.3f),       circleBody("f", 6, 0, 1.0f, 0.3f),
        circleBody("g", 12, 4, 1.0f, 0.4f),      circleBody("h", 14, 4, 1.0f, 0.4f),
        circleBody("doomed", 25, 0, 1.0f, 0.4f),
    };
    // Body d has its centre of mass shifted and is later pinned at (1, 3), one unit from its
    // position at (0, 3); body c is pinned exactly where it stands.
    setNumber(&machine, moving[3], "_hostMassCenterX", 0.2f);
    for (size_t i = 0; i < moving.size(); ++i) {
        // The remainders give vx of -0.003, 0.001 or 0.005 and vy of 0 or -0.002, so joined bodies
        // start with different speeds and the joints have work to do.
        setNumber(&machine, moving[i], "vx", 0.004f * static_cast<float>(i % 3) - 0.003f);
        setNumber(&machine, moving[i], "vy", -0.002f * static_cast<float>(i % 2));
    }
    // The telescope's owner keeps its body with its own PhysicsData.
    gmTableObject* arm = machine.allocTableObject();
    gmTableObject* armData = machine.allocTableObject();
    armData->setByString(&machine, "_hostOwner", gmVariable(arm));
    arm->setByString(&machine, "PhysicsData", gmVariable(armData));
    registerNativeMethod(&machine, arm, "addTelescope", host.native(PhysicsNative::addTelescope));
    all->set(&machine, all->count(), gmVariable(arm));
    publish("arm", arm);
    // Limits and motor are set on the revolute joint before setupJoint ties it to the bodies. Its
    // anchor at (-9.5, 0) lies halfway between a at -10 and b at -9.
    const char* setup =
        "global r = Physics.createJoint(PHYSICSJOINTTYPE_REVOLUTE); r.setRevoluteAngularConstraint(1, -0.3, "
        "0.4);"
        "r.setPinMotor(1, 0.002, 0.5); r.setupJoint(a, b, table(x = -9.5, y = 0.0));"
        "global p = Physics.createJoint(PHYSICSJOINTTYPE_PIN); p.setupPinJoint(c, table(x = -4.0, y = 2.0));"
        "global q = Physics.createJoint(PHYSICSJOINTTYPE_PIN); q.setupPinJoint(d, table(x = 1.0, y = 3.0));"
        "global v = Physics.createJoint(PHYSICSJOINTTYPE_RELATIVE); v.setupRelativeJoint(e, f);"
        "v.setRelativeVel(table(x = 0.001, y = 0.0));"
        "global k = Physics.createJoint(PHYSICSJOINTTYPE_DISTANCE); k.setupDistanceJoint(g, h, g, h);"
        "global t = arm.addTelescope(); t.setNumSegments(12);"
        "t.setupPhysics(table(x = -20.0, y = -4.0), table(x = 1.0, y = 0.2));";
    // The script reads these names when it runs, so they must be set before executeString, though
    // they come after the text.
    globals->setByString(&machine, "PHYSICSJOINTTYPE_REVOLUTE", gmVariable::makeInt(1));
    globals->setByString(&machine, "PHYSICSJOINTTYPE_DISTANCE", gmVariable::makeInt(3));
    globals->setByString(&machine, "PHYSICSJOINTTYPE_PIN", gmVariable::makeInt(9));
    globals->setByString(&machine, "PHYSICSJOINTTYPE_RELATIVE", gmVariable::makeInt(10));
    if (machine.executeString(setup, nullptr, true, "scene.gm") != 0) {
        std::printf("joint scene: the setup does not compile\n");
        return 1;
    }
    // If the setup stopped before it made the telescope, t holds no table and this is null; the
    // check after the loop turns that into a failure.
    gmTableObject* telescope = globals->getByString(&machine, "t").getTableObject();
    for (int frame = 0; frame < 1000; ++frame) {
        // Ten extensions are set, from 0 at frame 0 in ninths up to 1 at frame 900, which leaves
        // the last 100 steps to run fully extended.
        if (frame % 100 == 0) {
            globals->setByString(&machine, "__ext",
                                 gmVariable::makeFloat(static_cast<float>(frame) / 900.0f));
            machine.executeString("t.setExtensionPerc(__ext);", nullptr, true, "scene.gm");
        }
        if (frame == 500) {
            gmTableObject* doomed = moving.back();
            // Retiring halfway gives 500 steps with the body and 500 without. Its table stays in
            // moving, so its final state is still hashed, together with _hostRetired.
            host.retireBodies(&machine, doomed->getByString(&machine, "_hostPhysics").getTableObject(), 0);
        }
        host.stepPhysics(&machine, 16.666666f, false);
    }
    unsigned long long native = 0, fallback = 0;
    host.stepCounters(&native, &fallback);
    if (native != 1000 || !telescope) {
        std::printf("joint scene: %llu native steps\n", native);
        return 1;
    }
    Bits total;
    for (size_t i = 0; i < moving.size(); ++i) {
        Bits bits;
        for (const char* key : {"x", "y", "ang", "vx", "vy", "rotateVel", "_hostSleeping", "_hostRetired"}) {
            bits.mix(member(&machine, moving[i], key));
            total.mix(member(&machine, moving[i], key));
        }
        std::printf("joint body %zu %016" PRIx64 "\n", i, bits.value);
    }
    std::printf("joint scene %016" PRIx64 "\n", total.value);
    return 0;
}

}  // namespace

// The exit code is 0 only when all parts ran. A failed part ends the program, so the lines of the
// later scenes are then absent from the output.
int main() {
    // The bodies cover the cases that change the geometry: a circle off the origin, two turned
    // boxes, a polygon wound counterclockwise, and one wound clockwise that shares its body with a
    // circle.
    const std::vector<Body> bodies = {
        {"circle", 3.25f, -1.5f, 0.3f, 1.0f, {{Item::circle, 0.4f, 0.1f, 0.0f, 0.75f, 0, 0, {}}}},
        {"boxes",
         -12.5f,
         40.125f,
         2.1f,
         0.7f,
         {{Item::box, 0.0f, 0.0f, 0.2f, 0, 2.0f, 0.5f, {}},
          {Item::box, 1.5f, -0.25f, -1.1f, 0, 0.3f, 1.7f, {}}}},
        {"ring",
         100.0f,
         7.0f,
         -0.77f,
         2.5f,
         {{Item::polygon,
           0.1f,
           0.2f,
           0.4f,
           0,
           0,
           0,
           {{0, 0}, {1.3f, 0.1f}, {1.1f, 0.9f}, {0.2f, 1.4f}, {-0.4f, 0.6f}}}}},
        {"clockwise",
         -3.0f,
         -3.0f,
         1.0f,
         1.5f,
         {{Item::polygon, 0, 0, 0, 0, 0, 0, {{0, 0}, {0, 2.1f}, {1.7f, 2.3f}, {2.2f, 0.3f}}},
          {Item::circle, -1.0f, 0.5f, 0, 0.33f, 0, 0, {}}}},
    };
    // This part uses a bare machine without a host context, so it calls the free functions on the
    // tables directly.
    gmMachine machine;
    gmCollectionGuard hold(&machine);
    gmTableObject* all = machine.allocTableObject();
    machine.getGlobals()->setByString(&machine, "__qb_all", gmVariable(all));
    std::vector<gmTableObject*> tables;
    for (const Body& spec : bodies) {
        gmTableObject* body = newScriptBody(&machine);
        body->setByString(&machine, "x", gmVariable::makeFloat(spec.x));
        body->setByString(&machine, "y", gmVariable::makeFloat(spec.y));
        body->setByString(&machine, "ang", gmVariable::makeFloat(spec.ang));
        // The spin is set before the shapes are appended, so any effect it has on vx and vy at
        // that point is caught, as both are hashed below. The value 0.625 is exact in binary.
        body->setByString(&machine, "rotateVel", gmVariable::makeFloat(0.625f));
        gmTableObject* def = machine.allocTableObject();
        gmTableObject* items = machine.allocTableObject();
        def->setByString(&machine, "items", gmVariable(items));
        def->setByString(&machine, "_hostDensity", gmVariable::makeFloat(spec.density));
        for (const Item& item : spec.items)
            items->set(&machine, items->count(), gmVariable(itemTable(&machine, item)));
        // The definition has to be complete by now, items and density included, since mass, centre
        // and ray bounds are read from the body afterwards.
        appendShapesFromTable(&machine, body, def, 0);
        gmTableObject* entity = machine.allocTableObject();
        gmTableObject* physics = machine.allocTableObject();
        entity->setByString(&machine, "PhysicsData", gmVariable(physics));
        physicsDataBodies(&machine, physics)->set(&machine, 0, gmVariable(body));
        all->set(&machine, all->count(), gmVariable(entity));
        // tables, bodies and all share the same index, and the loop below relies on it to match a
        // body with its entity and its name.
        tables.push_back(body);
    }
    PhysicsEntityCache cache;
    std::vector<std::int32_t> hits;
    // A rectangle far larger than the scene takes in all bodies. The query must come before
    // recordOf is asked for their records; the hits themselves are not looked at.
    cache.queryRect(&machine, {-1e6f, -1e6f, 1e6f, 1e6f}, hits);
    for (size_t i = 0; i < bodies.size(); ++i) {
        gmTableObject* body = tables[i];
        Bits bits;
        for (const char* key :
             {"mass", "_hostMassCenterX", "_hostMassCenterY", "_hostMassInertia", "vx", "vy", "radius",
              "_hostRayMinX", "_hostRayMinY", "_hostRayMaxX", "_hostRayMaxY"})
            bits.mix(member(&machine, body, key));
        // Cleared between the two groups of values: the fields above are already mixed in, and the
        // inverse inertia below is worked out with the flag at 0.
        body->setByString(&machine, "_hostDensityMass", gmVariable::makeInt(0));
        bits.mix(bodyInverseInertia(&machine, body, true));
        bits.mix(bodyInverseInertia(&machine, body, false));
        float cx, cy;
        worldMassCentre(&machine, body, &cx, &cy);
        bits.mix(cx);
        bits.mix(cy);
        gmTableObject* shapes = body->getByString(&machine, "_hostShapes").getTableObject();
        for (int k = 0; k < shapes->count(); ++k) {
            float x, y, w, h;
            shapeLocalCentroid(&machine, shapes->get(k).getTableObject(), &x, &y);
            shapeLocalSize(&machine, shapes->get(k).getTableObject(), &w, &h);
            for (float f : {x, y, w, h}) bits.mix(f);
        }
        const EntityCacheRecord* record = cache.recordOf(all->get(static_cast<int>(i)).getTableObject());
        // Without a record there are no bounds to hash, so the run stops and names the body rather
        // than printing a hash with values left out.
        if (!record) {
            std::printf("%s: no cache record\n", bodies[i].name);
            return 1;
        }
        for (float f : {record->minX, record->minY, record->maxX, record->maxY}) bits.mix(f);
        std::printf("host %s %016" PRIx64 "\n", bodies[i].name, bits.value);
    }
    if (steppedScene() != 0) return 1;
    if (const int failed = contactScene()) return failed;
    return jointGroundScene();
}
