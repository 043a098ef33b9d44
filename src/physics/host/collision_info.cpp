/*
 * Answers how one entity touches another at the moment of the call and gives the answer to scripts
 * as a table with native methods. getCollisionInfoNative builds that table from the accepted
 * contact tables, or from a plain circle test when the other entity has no PhysicsData. The native
 * methods registered on it find their data again through underscore-named fields of the this
 * table, so those fields are the contract between builder and readers. The presence of _contacts
 * matters: a table without it stands for a bare circle hit, and the methods then fall back to _hit
 * and the stored numbers. infoGetShapeCollisionInfo derives a second table, narrowed to one shape
 * of the other entity, for the shapeInfo methods.
 */
#include "physics/host/collision_info.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "app/script/call_helpers.h"
#include "app/script/host_iterators.h"
#include "physics/engine/contact.h"
#include "physics/engine/fixture.h"
#include "physics/engine/world.h"
#include "physics/host/api_seams.h"
#include "physics/host/api_support.h"
#include "physics/host/entity_words.h"
#include "physics/host/host_tables.h"
#include "physics/host/physics_host.h"
#include "physics/host/ray_casts.h"
#include "script/native_methods.h"
#include "services/entity_service.h"

using namespace physhost;

namespace {

// Starting depth for the search for the deepest hit, far below real depths, so that the first
// solid shape replaces it.
constexpr float kNoPenetration = -1e9f;

// The default is written back after a failed read, so the result does not depend on what
// isIntMember left in value.
int intOr(gmMachine* a_machine, gmTableObject* a_table, const char* a_key, int a_default) {
    int value = a_default;
    if (!isIntMember(a_machine, a_table, a_key, &value)) value = a_default;
    return value;
}

int pushInt(gmThread* a_thread, int a_value) {
    a_thread->pushInt(a_value);
    return GM_OK;
}

// Stops at the first contact that passes; a null list gives false, and entries that are not tables
// are skipped. Callers that need "all contacts" pass the negated test and invert the answer, which
// makes an empty list count as "all".
template <typename Fn>
bool anyContact(gmMachine* a_machine, gmTableObject* a_contacts, Fn a_test) {
    if (!a_contacts) return false;
    const int count = a_contacts->count();
    for (int i = 0; i < count; ++i) {
        gmTableObject* contact = listTable(a_contacts, i);
        if (contact && a_test(contact)) return true;
    }
    (void)a_machine;
    return false;
}

// The name may stand in _hostProc or in configureData.entType, and either is enough. The
// comparison is exact and case-sensitive, and a value that is not a string does not match.
bool isNamedPack(gmMachine* a_machine, gmTableObject* a_table, const char* a_name) {
    auto is = [&](const gmVariable& value) {
        return value.isString() && std::strcmp(value.getStringObject()->getString(), a_name) == 0;
    };
    if (!a_table) return false;
    if (is(a_table->getByString(a_machine, "_hostProc"))) return true;
    return is(member(a_machine, tableMember(a_machine, a_table, "configureData"), "entType"));
}

// The behaviour of a table: its _hostBehavior or __behavior when a table, else itself.
gmTableObject* behaviourOf(gmMachine* a_machine, gmTableObject* a_table) {
    if (gmTableObject* behaviour = tableMember(a_machine, a_table, "_hostBehavior")) return behaviour;
    if (gmTableObject* behaviour = tableMember(a_machine, a_table, "__behavior")) return behaviour;
    return a_table;
}

// The defaults describe a miss with an upward normal. That normal also serves when two centres
// coincide and no direction can be computed.
struct CircleHit {
    bool touching = false;
    float penetration = kNoPenetration;
    float nx = 0.0f, ny = 1.0f, px = 0.0f, py = 0.0f;
};

// Rejects by bounding box first, then tests either the view's own polygon or its separate shapes,
// and returns the deepest result. The result can be a near miss, so callers have to check
// touching.
CircleHit circleAgainstBodiesView(const GatheredBodies& a_view, float a_x, float a_y, float a_r) {
    CircleHit none;
    // The box is widened by the same 0.02 that the depth tests below tolerate, so a circle 0.01
    // outside is not thrown out early. Because the whole condition is negated, NaN coordinates are
    // rejected too.
    if (a_view.hasBounds && !(a_x + a_r >= a_view.minX - 0.02f && a_view.maxX + 0.02f >= a_x - a_r &&
                              a_y + a_r >= a_view.minY - 0.02f && a_view.maxY + 0.02f >= a_y - a_r))
        return none;
    // A polygon on the view itself answers for the whole view, and the shape list is then not
    // consulted.
    if (!a_view.points.empty()) {
        const QueryContact contact = circlePolygonQuery(a_x, a_y, a_r, a_view.points);
        return {contact.depth > -0.02f, contact.depth, contact.nx, contact.ny, contact.px, contact.py};
    }
    CircleHit best;
    for (const ShapeRecord& record : a_view.shapes) {
        // Sensors have no solid surface to report, so a view made only of sensors ends as a miss.
        if (record.sensor) continue;
        CircleHit hit;
        // A record without points is treated as a circle given by its centre and radius.
        if (record.points.empty()) {
            const float dx = a_x - record.centreX, dy = a_y - record.centreY;
            const float d = std::hypot(dx, dy);
            // Depth is the sum of the radii minus the centre distance. With radii 0.5 and 0.35 and
            // centres 0.86 apart it is -0.01, which still counts as touching because the limit is
            // -0.02.
            hit.penetration = record.radius + a_r - d;
            hit.touching = hit.penetration > -0.02f;
            // Guards the division when the centres coincide; the hit then keeps the default normal
            // (0, 1), pointing from the record towards the tested circle.
            if (d > 1e-6f) {
                hit.nx = dx / d;
                hit.ny = dy / d;
            }
            // The contact point lies on the record's rim in the direction of the normal, not
            // halfway between the two surfaces.
            hit.px = record.centreX + record.radius * hit.nx;
            hit.py = record.centreY + record.radius * hit.ny;
        } else {
            const QueryContact contact = circlePolygonQuery(a_x, a_y, a_r, record.points);
            hit = {contact.depth > -0.02f, contact.depth, contact.nx, contact.ny, contact.px, contact.py};
        }
        // Compares depth without looking at touching. That is enough, since touching is a
        // threshold on depth: if one shape touches, the deepest one does. On a tie the earlier
        // shape stays.
        if (hit.penetration > best.penetration) best = hit;
    }
    return best;
}

// The circle contact of myPD's main body with an entity that has no PhysicsData.
bool circleContactWithEntity(gmMachine* a_machine, gmTableObject* a_myPD, gmTableObject* a_other, float* a_nx,
                             float* a_ny, float* a_px, float* a_py) {
    // The owner's mainpb is preferred, and the body field of myPD is the fallback. Without either
    // there is no circle to test.
    gmTableObject* owner = tableMember(a_machine, a_myPD, "_hostOwner");
    gmTableObject* body = tableMember(a_machine, owner, "mainpb");
    if (!body) body = tableMember(a_machine, a_myPD, "body");
    if (!body) return false;
    float x, y, r;
    bodyCircle(a_machine, body, &x, &y, &r, false);
    // A radius too small to be useful is replaced by 0.35, so that a body without a proper circle
    // can still touch something.
    if (r < 0.05f) r = 0.35f;
    GatheredBodies view;
    // Once bodies were gathered they decide alone: a miss returns false at once and the note
    // circle is not tried. The output values are written only on success, so the caller's defaults
    // survive a miss.
    if (gatheredEntityBodies(a_machine, a_other, view)) {
        const CircleHit hit = circleAgainstBodiesView(view, x, y, r);
        if (!hit.touching) return false;
        *a_nx = hit.nx;
        *a_ny = hit.ny;
        *a_px = hit.px;
        *a_py = hit.py;
        return true;
    }
    EntityService* entities = entityServiceOf(a_machine);
    float noteX = 0.0f, noteY = 0.0f, noteR = 0.35f;
    if (!entities || !entities->entityNoteCircle(a_machine, a_other, &noteX, &noteY, &noteR)) return false;
    const float dx = x - noteX, dy = y - noteY;
    const float h = std::hypot(dx, dy);
    // The note circle has a slack of 0.05: with both radii at 0.35, centres up to 0.75 apart still
    // touch. The negated form turns a NaN distance into a miss. The position reported for such a
    // hit is the note's centre.
    if (!(h <= noteR + r + 0.05f)) return false;
    // Nearly coincident centres give no usable direction, so the normal points straight up instead
    // of dividing by almost zero.
    if (h > 1e-4f) {
        *a_nx = dx / h;
        *a_ny = dy / h;
    } else {
        *a_nx = 0.0f;
        *a_ny = 1.0f;
    }
    *a_px = noteX;
    *a_py = noteY;
    return true;
}

// Prefers the shape's present state over what the contact recorded. With a non-negative
// _otherShape the shape is looked up by id and its sensor field read now; only without such an id
// does the recorded _otherSensor decide.
bool isContactWithSensor(gmMachine* a_machine, gmTableObject* a_contact) {
    if (!a_contact) return false;
    int id;
    if (isIntMember(a_machine, a_contact, "_otherShape", &id) && id >= 0) {
        gmTableObject* byId = global(a_machine, "__qb_shapesByID").getTableObject();
        gmTableObject* shape = byId ? byId->get(id).getTableObject() : nullptr;
        // An id that no longer leads to a shape counts as a sensor, so a vanished shape does not
        // make the contact solid.
        return !shape || flag(a_machine, shape, "sensor", false);
    }
    return flag(a_machine, a_contact, "_otherSensor", false);
}

// Null for an info table that came from the circle test, which is how the methods tell the two
// kinds apart.
gmTableObject* contactsOf(gmThread* a_thread) {
    return tableMember(a_thread->getMachine(), thisTable(a_thread), "_contacts");
}

bool hitOf(gmThread* a_thread) {
    return flag(a_thread->getMachine(), thisTable(a_thread), "_hit", false);
}

// ---- ShapeIdIterator for a CollisionInfo without contacts: the id -1, once.

int singleIdIsValid(gmThread* t) {
    gmTableObject* self = thisTable(t);
    if (!self) return pushInt(t, 0);
    const gmVariable index = self->getByString(t->getMachine(), "_hostIdx");
    // A missing _hostIdx counts as the start, like 0. Other values, such as the 1 set by
    // singleIdGoToNext, mean the single entry has been passed.
    return pushInt(t, index.isNull() || (index.isInt() && index.getInt() == 0) ? 1 : 0);
}

// Sets the index to 1 instead of raising it, so further calls leave the iterator at its end.
int singleIdGoToNext(gmThread* t) {
    if (gmTableObject* self = thisTable(t)) setInt(t->getMachine(), self, "_hostIdx", 1);
    return GM_OK;
}

// Matches the -1 that infoGetCollidingShapeIDList lists for a contact without _otherShape.
int singleIdGet(gmThread* t) {
    return pushInt(t, -1);
}

// ---- CollisionInfo

int infoGetCollidingShapeIDList(gmThread* t) {
    gmMachine* machine = t->getMachine();
    // Taken before the first allocation, because the new tables are known only to local pointers
    // until they are pushed.
    gmCollectionGuard hold(machine);
    gmTableObject* contacts = contactsOf(t);
    if (contacts) {
        gmTableObject* list = machine->allocTableObject();
        std::vector<int> seen;
        const int count = contacts->count();
        for (int i = 0; i < count; ++i) {
            gmTableObject* contact = listTable(contacts, i);
            if (!contact) continue;
            const int id = intOr(machine, contact, "_otherShape", -1);
            bool known = false;
            // A linear search keeps the order of first appearance: contacts with other shapes 7, 7
            // and 3 yield 7, 3. Contacts without an id share one entry of -1.
            for (int s : seen) known = known || s == id;
            if (known) continue;
            seen.push_back(id);
            list->set(machine, list->count(), gmVariable::makeInt(id));
        }
        return pushIterator(t, list);
    }
    // Without contacts a small iterator is assembled by hand. It needs _hostIdx at 0 to begin as
    // valid, and the singleId functions keep their whole state in that field.
    gmTableObject* iterator = machine->allocTableObject();
    setInt(machine, iterator, "_hostIdx", 0);
    registerNativeMethod(machine, iterator, "isValid", singleIdIsValid);
    registerNativeMethod(machine, iterator, "goToNext", singleIdGoToNext);
    registerNativeMethod(machine, iterator, "reset", iteratorReset);
    registerNativeMethod(machine, iterator, "get", singleIdGet);
    t->pushTable(iterator);
    return GM_OK;
}

// Declared ahead because infoGetShapeCollisionInfo registers these before their definitions
// further down.
int shapeInfoGetNumOfMyShapesColliding(gmThread* t);
int shapeInfoGetMyContactShapeID(gmThread* t);
int shapeInfoGetContactNormal(gmThread* t);
int shapeInfoGetContactPos(gmThread* t);
int shapeInfoGetNumContacts(gmThread* t);
int shapeInfoDisableContact(gmThread* t);

// Serves both getShapeCollisionInfo and getFirstShapeCollisionInfo. Without a usable parameter
// wanted is -1, and the first contact with a real id of the other shape picks the target.
int infoGetShapeCollisionInfo(gmThread* t) {
    gmMachine* machine = t->getMachine();
    gmCollectionGuard hold(machine);
    gmTableObject* self = thisTable(t);
    gmTableObject* info = machine->allocTableObject();
    const char* keys[] = {"_nx", "_ny", "_cx", "_cy", "_hit"};
    const float defaults[] = {0.0f, 1.0f, 0.0f, 0.0f, 0.0f};
    // These numbers are copied from the whole info, not from the selected contacts. They are what
    // the shapeInfo methods read when no _contacts list exists.
    for (int i = 0; i < 5; ++i) setFloat(machine, info, keys[i], number(machine, self, keys[i], defaults[i]));
    if (gmTableObject* contacts = tableMember(machine, self, "_contacts")) {
        gmTableObject* selected = machine->allocTableObject();
        // The list is attached even if nothing gets selected. An empty list means that no contact
        // matched, while a missing one means a bare circle hit.
        setTable(machine, info, "_contacts", selected);
        const int wanted = paramIntOrTruncated(t, 0, -1);
        int target = wanted >= 0 ? wanted : -1;
        const int count = contacts->count();
        for (int i = 0; i < count; ++i) {
            gmTableObject* contact = listTable(contacts, i);
            if (!contact) continue;
            const int other = intOr(machine, contact, "_otherShape", -1);
            // Fixes the target once and keeps it. For other shapes 5, 9, 5 and wanted -1 the
            // target becomes 5, both of its contacts are selected and 9 is left out.
            if (wanted < 0 && target < 0 && other >= 0) target = other;
            if (other == target) selected->set(machine, selected->count(), gmVariable(contact));
        }
    }
    const struct {
        const char* name;
        gmNativeFunction native;
    } methods[] = {
        {"getNumOfMyShapesColliding", shapeInfoGetNumOfMyShapesColliding},
        {"getMyContactShapeID", shapeInfoGetMyContactShapeID},
        {"getContactNormal", shapeInfoGetContactNormal},
        {"getContactPos", shapeInfoGetContactPos},
        {"getNumContacts", shapeInfoGetNumContacts},
        {"disableContact", shapeInfoDisableContact},
    };
    for (const auto& method : methods) registerNativeMethod(machine, info, method.name, method.native);
    t->pushTable(info);
    return GM_OK;
}

// With a list and a body, the body may stand on either side of a contact. If either is missing,
// the question falls back to whether there was a hit at all.
int infoIsBodyColliding(gmThread* t) {
    gmMachine* machine = t->getMachine();
    gmTableObject* contacts = contactsOf(t);
    gmTableObject* body = t->getNumParams() > 0 ? t->paramTable(0) : nullptr;
    if (contacts && body) {
        return pushInt(t, anyContact(machine, contacts, [&](gmTableObject* c) {
                           return tableMember(machine, c, "_myBody") == body ||
                                  tableMember(machine, c, "_otherBody") == body;
                       }));
    }
    return pushInt(t, hitOf(t) ? 1 : 0);
}

bool isShapeInContacts(gmThread* t, gmTableObject* a_body, int a_id) {
    gmMachine* machine = t->getMachine();
    return anyContact(machine, contactsOf(t), [&](gmTableObject* c) {
        const int mine = intOr(machine, c, "_myShape", -1), other = intOr(machine, c, "_otherShape", -1);
        // Without a body the shape may be on either side. The checks for non-negative ids keep a
        // missing parameter, read as -1, from matching contacts whose own ids are missing.
        if (!a_body) return (mine >= 0 && mine == a_id) || (other >= 0 && other == a_id);
        // With a body, the shape and the body must be on opposite sides of the same contact; a
        // shape found next to its own body is no match.
        return (mine == a_id && tableMember(machine, c, "_otherBody") == a_body) ||
               (other == a_id && tableMember(machine, c, "_myBody") == a_body);
    });
}

int infoIsShapeColliding(gmThread* t) {
    return pushInt(t, isShapeInContacts(t, nullptr, paramIntOrTruncated(t, 0, -1)) ? 1 : 0);
}

int infoIsBodyCollidingWithShape(gmThread* t) {
    gmTableObject* body = t->getNumParams() > 0 ? t->paramTable(0) : nullptr;
    // A null body has to be answered here, since isShapeInContacts would take it as a request to
    // look for the shape alone.
    if (!body) return pushInt(t, 0);
    return pushInt(t, isShapeInContacts(t, body, paramIntOrTruncated(t, 1, -1)) ? 1 : 0);
}

// Both bodies must meet in one contact, in either order. Each touching something else does not
// count, and a missing argument gives 0.
int infoIsBodyCollidingWithBody(gmThread* t) {
    gmMachine* machine = t->getMachine();
    gmTableObject* a = t->getNumParams() > 0 ? t->paramTable(0) : nullptr;
    gmTableObject* b = t->getNumParams() > 1 ? t->paramTable(1) : nullptr;
    if (!a || !b) return pushInt(t, 0);
    return pushInt(t, anyContact(machine, contactsOf(t), [&](gmTableObject* c) {
                       gmTableObject* mine = tableMember(machine, c, "_myBody");
                       gmTableObject* other = tableMember(machine, c, "_otherBody");
                       return mine && other && ((mine == a && other == b) || (mine == b && other == a));
                   }));
}

int infoGetEntity(gmThread* t) {
    gmTableObject* self = thisTable(t);
    if (!self) {
        t->pushNull();
        return GM_OK;
    }
    // Pushes the table stored by getCollisionInfoNative, which is the behaviour table when the
    // entity has one, not necessarily the table the script passed in.
    t->push(self->getByString(t->getMachine(), "_otherEntity"));
    return GM_OK;
}

int infoIsAllSensors(gmThread* t) {
    gmMachine* machine = t->getMachine();
    // Looks for one solid contact and inverts the answer, so the search ends at the first solid
    // one.
    if (gmTableObject* contacts = contactsOf(t))
        return pushInt(t, anyContact(machine, contacts, [&](gmTableObject* c) { return !isContactWithSensor(machine, c); })
                              ? 0
                              : 1);
    // A hit from the circle test carries no sensor information and counts as solid, giving 0.
    return pushInt(t, hitOf(t) ? 0 : 1);
}

// Yields 1 when the shape has no contacts at all, and also for a bare circle hit, because only a
// solid contact of that shape can make it 0.
int infoIsMyShapeCollidingWithSensorsOnly(gmThread* t) {
    gmMachine* machine = t->getMachine();
    const int id = paramIntOrTruncated(t, 0, -1);
    return pushInt(t, anyContact(machine, contactsOf(t), [&](gmTableObject* c) {
                       return intOr(machine, c, "_myShape", -1) == id && !isContactWithSensor(machine, c);
                   })
                          ? 0
                          : 1);
}

// ---- ShapeCollisionInfo

// The selected contact: this table without _contacts, else _contacts[index] when a table.
gmTableObject* selectedContact(gmThread* t) {
    gmTableObject* self = thisTable(t);
    gmTableObject* contacts = tableMember(t->getMachine(), self, "_contacts");
    if (!contacts) return self;
    // The index counts within the narrowed list, not within the contacts of the CollisionInfo it
    // came from.
    return listTable(contacts, paramIntOrTruncated(t, 0, 0));
}

// Tells by an integer _nativePointCount on at least one contact whether the list holds engine
// contacts. The getters use it to choose their answer when the index selects no contact.
bool fromEngine(gmThread* t) {
    gmMachine* machine = t->getMachine();
    return anyContact(machine, contactsOf(t), [&](gmTableObject* c) {
        int count;
        return isIntMember(machine, c, "_nativePointCount", &count);
    });
}

// Counts contacts, not distinct shapes: one shape with two contacts counts twice.
int shapeInfoGetNumOfMyShapesColliding(gmThread* t) {
    if (gmTableObject* contacts = contactsOf(t)) return pushInt(t, contacts->count());
    return pushInt(t, hitOf(t) ? 1 : 0);
}

int shapeInfoGetMyContactShapeID(gmThread* t) {
    return pushInt(t, intOr(t->getMachine(), selectedContact(t), "_myShape", -1));
}

int shapeInfoGetContactNormal(gmThread* t) {
    gmMachine* machine = t->getMachine();
    if (gmTableObject* contact = selectedContact(t))
        return pushVector(t, number(machine, contact, "_nx", 0.0f), number(machine, contact, "_ny", 1.0f));
    // Reached when the index selects no contact: a zero vector for engine contacts, otherwise the
    // default upward normal.
    return pushVector(t, 0.0f, fromEngine(t) ? 0.0f : 1.0f);
}

// Parameter 0 selects the contact and parameter 1 the point within it. A point index without an
// entry gives (0, 0), while a contact without _nativePoints answers with its single _cx and _cy.
int shapeInfoGetContactPos(gmThread* t) {
    gmMachine* machine = t->getMachine();
    gmTableObject* contact = selectedContact(t);
    if (gmTableObject* points = tableMember(machine, contact, "_nativePoints")) {
        gmTableObject* point = listTable(points, paramIntOrTruncated(t, 1, 0));
        if (point) {
            // Pushes the stored point table itself, so a script that changes it changes the
            // contact's data.
            t->pushTable(point);
            return GM_OK;
        }
        return pushVector(t, 0.0f, 0.0f);
    }
    return pushVector(t, number(machine, contact, "_cx", 0.0f), number(machine, contact, "_cy", 0.0f));
}

// Tries the selected contact's own point count first. An index that selects nothing in an engine
// list gives 0, and contacts without point counts are answered with the length of the list.
int shapeInfoGetNumContacts(gmThread* t) {
    int count;
    if (isIntMember(t->getMachine(), selectedContact(t), "_nativePointCount", &count)) return pushInt(t, count);
    if (fromEngine(t)) return pushInt(t, 0);
    return shapeInfoGetNumOfMyShapesColliding(t);
}

// Sets the sensor flag of the engine contacts between the two shapes while the world steps.
void disableStepContacts(gmMachine* a_machine, int a_first, int a_second) {
    StepFixtureIndex* index = stepFixturesFor(a_machine);
    if (!index || !index->world) return;
    auto idOf = [&](b2Fixture* fixture) {
        auto* shape = static_cast<gmTableObject*>(fixture ? fixture->userData : nullptr);
        // A shape without an id gives -1 and a fixture without a shape -2. Neither can match, as
        // shapeInfoDisableContact passes only non-negative ids.
        return shape ? intOr(a_machine, shape, "_hostShapeID", -1) : -2;
    };
    for (b2Contact* contact = index->world->getContactList(); contact; contact = contact->next) {
        const int a = idOf(contact->fixtureA), b = idOf(contact->fixtureB);
        // Fixture order within a contact is arbitrary, so both orders are compared. The loop goes
        // on after a match because two shapes may share more than one contact.
        if ((a == a_first && b == a_second) || (a == a_second && b == a_first)) contact->flags |= b2Contact::e_sensorFlag;
    }
}

int shapeInfoDisableContact(gmThread* t) {
    if (t->getNumParams() < 1) return GM_EXCEPTION;
    gmMachine* machine = t->getMachine();
    gmTableObject* contacts = contactsOf(t);
    if (!contacts) return GM_OK;
    const int other = paramIntOrTruncated(t, 0, -1);
    gmCollectionGuard hold(machine);
    const int count = contacts->count();
    for (int i = 0; i < count; ++i) {
        gmTableObject* contact = listTable(contacts, i);
        if (!contact || intOr(machine, contact, "_otherShape", -1) != other) continue;
        // Marks the shared contact table before the id check, so a contact without usable ids is
        // flagged even though no pair can be recorded for it.
        setInt(machine, contact, "_disabled", 1);
        const int mine = intOr(machine, contact, "_myShape", -1);
        if (mine < 0 || other < 0) continue;
        // The lower id becomes the outer key, so a pair has one entry whichever side asks: shapes
        // 12 and 4 are stored under [4][12].
        const int low = std::min(mine, other), high = std::max(mine, other);
        gmTableObject* pairs = global(machine, "__qb_disabledContacts").getTableObject();
        if (!pairs) {
            pairs = machine->allocTableObject();
            // Publishes the new table in the global at once, so that later calls add to the same
            // one.
            setGlobal(machine, "__qb_disabledContacts", gmVariable(pairs));
        }
        gmTableObject* inner = pairs->get(low).getTableObject();
        if (!inner) {
            inner = machine->allocTableObject();
            pairs->set(machine, low, gmVariable(inner));
        }
        inner->set(machine, high, gmVariable::makeInt(1));
        // The global records the pair, and this call also reaches contacts that already exist in
        // the running step.
        disableStepContacts(machine, mine, other);
    }
    return GM_OK;
}

}  // namespace

// Returns null to the script when either table is missing or nothing touches, so a non-null result
// means a hit. Contacts take precedence over the circle test for the reported numbers.
int getCollisionInfoNative(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    gmTableObject* myPD = thisTable(a_thread);
    gmTableObject* entity = a_thread->getNumParams() > 0 ? a_thread->paramTable(0) : nullptr;
    if (!myPD || !entity) {
        a_thread->pushNull();
        return GM_OK;
    }
    gmVariable named = entity->getByString(machine, "_hostBehavior");
    // Falls back from _hostBehavior to __behavior and then to the entity itself, the same order
    // that behaviourOf uses for the owner.
    if (!named.getTableObject()) named = entity->getByString(machine, "__behavior");
    gmTableObject* behaviour = named.getTableObject() ? named.getTableObject() : entity;
    gmCollectionGuard hold(machine);
    float nx = 0.0f, ny = 1.0f, cx = 0.0f, cy = 0.0f;
    bool circle = false;
    if (!tableMember(machine, behaviour, "PhysicsData"))
        circle = circleContactWithEntity(machine, myPD, behaviour, &nx, &ny, &cx, &cy);
    gmTableObject* owner = behaviourOf(machine, tableMember(machine, myPD, "_hostOwner"));
    // skipOtherSensors is set for this one combination of owner and entity only; both names must
    // match.
    const bool skipOtherSensors = isNamedPack(machine, owner, "Trundel_EntityPacks_HappyAfricaKalimbaPinwheel") &&
                                  isNamedPack(machine, behaviour, "Trundel_Player");
    gmTableObject* list = machine->allocTableObject();
    const int accepted = collectEntityContacts(machine, myPD, behaviour, list, skipOtherSensors);
    // Either source is enough: a circle hit without accepted contacts still yields an info table.
    if (accepted <= 0 && !circle) {
        a_thread->pushNull();
        return GM_OK;
    }
    gmTableObject* info = machine->allocTableObject();
    if (accepted > 0) {
        // The first accepted contact supplies the summary numbers, in place of those from the
        // circle test.
        gmTableObject* first = listTable(list, 0);
        numberOf(member(machine, first, "_nx"), &nx);
        numberOf(member(machine, first, "_ny"), &ny);
        numberOf(member(machine, first, "_cx"), &cx);
        numberOf(member(machine, first, "_cy"), &cy);
        // Stored only when there are contacts, since the methods take the presence of this field
        // as a sign of per-shape data.
        setTable(machine, info, "_contacts", list);
    }
    setFloat(machine, info, "_nx", nx);
    setFloat(machine, info, "_ny", ny);
    setFloat(machine, info, "_cx", cx);
    setFloat(machine, info, "_cy", cy);
    setInt(machine, info, "_hit", 1);
    setTable(machine, info, "_otherEntity", behaviour);
    const struct {
        const char* name;
        gmNativeFunction native;
    } methods[] = {
        {"getCollidingShapeIDList", infoGetCollidingShapeIDList},
        {"getShapeCollisionInfo", infoGetShapeCollisionInfo},
        {"getFirstShapeCollisionInfo", infoGetShapeCollisionInfo},
        {"isBodyColliding", infoIsBodyColliding},
        {"isShapeColliding", infoIsShapeColliding},
        {"isBodyCollidingWithShape", infoIsBodyCollidingWithShape},
        {"isBodyCollidingWithBody", infoIsBodyCollidingWithBody},
        {"getEntity", infoGetEntity},
        {"isAllSensors", infoIsAllSensors},
        {"isMyShapeCollidingWithSensorsOnly", infoIsMyShapeCollidingWithSensorsOnly},
    };
    for (const auto& method : methods) registerNativeMethod(machine, info, method.name, method.native);
    a_thread->pushTable(info);
    return GM_OK;
}

// A shape that is unknown, has no body or sits on a retired body is reported as a sensor, so
// scripts do not take it for solid. A live shape without a sensor field gives 0.
int isShapeSensorNative(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    const int id = paramIntOrTruncated(a_thread, 0, -1);
    gmTableObject* byId = global(machine, "__qb_shapesByID").getTableObject();
    gmTableObject* shape = byId ? byId->get(id).getTableObject() : nullptr;
    gmTableObject* body = tableMember(machine, shape, "_hostBody");
    if (!body || flag(machine, body, "_hostRetired", false)) return pushInt(a_thread, 1);
    return pushInt(a_thread, flag(machine, shape, "sensor", false) ? 1 : 0);
}
