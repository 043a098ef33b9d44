// The natives of the Entity and EntityBehavior method sets: thin reads and writes of an entity's
// tables, or hand-offs to the screen, lookup and deletion services. A this that is not a table
// changes nothing and answers null, 0 or false; only isType, isSameType, setEditSensorBox,
// unloadAnimation, isGround and createCircleNoteGraphic ever fail.
#include <cmath>
#include <cstring>
#include <string>

#include "app/host_context.h"
#include "app/script/call_helpers.h"
#include "script/host_params.h"
#include "script/machine.h"
#include "script/pin_guard.h"
#include "script/table.h"
#include "script/thread.h"
#include "world/entity_records.h"
#include "world/entity_screens.h"
#include "world/random.h"
#include "world/vectors.h"
#include "world/world_model.h"
#include "world/world_natives.h"

namespace {

// Null when this is not a table; the resolution helpers accept that, so many natives pass it
// straight on.
gmTableObject* thisTable(gmThread* a_thread) {
    return a_thread->getThis()->getTableObject();
}

// The names belong to the machine's world model, so they must be used with tables of the same
// machine.
const WorldNames& namesOf(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    return worldModel(machine).names(machine);
}

// A null table reads as null, which lets a lookup run through several tables without checks
// between them.
gmVariable member(gmMachine* a_machine, gmTableObject* a_table, const char* a_name) {
    return a_table ? a_table->getByString(a_machine, a_name) : gmVariable();
}

float number(gmMachine* a_machine, gmTableObject* a_table, const char* a_name, float a_default) {
    const gmVariable value = member(a_machine, a_table, a_name);
    return value.isNumber() ? value.getFloatOrInt() : a_default;
}

// The truth of the first argument; `otherwise` when it is missing or not a number.
bool truthArgument(gmThread* a_thread, bool a_otherwise) {
    // A NaN counts as true, as in flagOf.
    const gmVariable value = a_thread->paramVar(0);
    if (value.isInt()) return value.getInt() != 0;
    if (value.isFloat()) return !(value.getFloat() == 0.0f);
    return a_otherwise;
}

// A float loses its fraction, so 2.9 gives 2; strings, tables and null give the fallback.
int intArgument(const gmVariable& a_value, int a_otherwise) {
    if (a_value.isInt()) return a_value.getInt();
    if (a_value.isFloat()) return guardedTruncate(a_value.getFloat());
    return a_otherwise;
}

// A null table is ignored, so a setter can pass on an entity that was not found. The flag is
// stored as int 1 or 0 rather than removed when false.
void setFlagByName(gmMachine* a_machine, gmTableObject* a_table, const char* a_name, bool a_value) {
    if (a_table) a_table->setByString(a_machine, a_name, gmVariable::makeInt(a_value ? 1 : 0));
}

// Returns GM_OK so that a native can answer and finish in a single statement.
int pushFlag(gmThread* a_thread, bool a_value) {
    a_thread->pushInt(a_value ? 1 : 0);
    return GM_OK;
}

// A behaviour without the flag is editable, but a this that is not a table is not.
int isEditable(gmThread* a_thread) {
    gmTableObject* behavior = behaviorTableOf(namesOf(a_thread), thisTable(a_thread));
    return pushFlag(a_thread, behavior && hostFlag(a_thread->getMachine(), behavior, "editable", true));
}

// Called without an argument this turns editing on, unlike the other setters here that take a
// flag, which default to false.
int setIsEditable(gmThread* a_thread) {
    gmTableObject* self = thisTable(a_thread);
    if (!self) return GM_OK;
    const bool editable = truthArgument(a_thread, true);
    gmTableObject* behavior = behaviorTableOf(namesOf(a_thread), self);
    setFlagByName(a_thread->getMachine(), behavior, "editable", editable);
    // Written to this as well when the behaviour is a separate table, so a direct read of either
    // one agrees.
    if (behavior != self) setFlagByName(a_thread->getMachine(), self, "editable", editable);
    return GM_OK;
}

// Reads the flag from the resolved Entity, one of the tables that setIsBeingEdited writes.
int isBeingEdited(gmThread* a_thread) {
    gmTableObject* entity = entityOf(namesOf(a_thread), thisTable(a_thread));
    return pushFlag(a_thread, entity && hostFlag(a_thread->getMachine(), entity, "_hostBeingEdited", false));
}

int setIsBeingEdited(gmThread* a_thread) {
    gmTableObject* self = thisTable(a_thread);
    if (!self) return GM_OK;
    gmMachine* machine = a_thread->getMachine();
    const WorldNames& names = namesOf(a_thread);
    const bool edited = truthArgument(a_thread, false);
    // Not null here: self is a table, and behaviorTableOf falls back to the table it was given.
    gmTableObject* behavior = behaviorTableOf(names, self);
    setFlagByName(machine, behavior, "_hostBeingEdited", edited);
    // The Entity is taken from the behaviour; when that has none, this itself stands in, so the
    // flag lands on both tables if they differ.
    gmTableObject* entity = behavior->get(names.entity).getTableObject();
    if (!entity) entity = self;
    if (entity != behavior) setFlagByName(machine, entity, "_hostBeingEdited", edited);
    return GM_OK;
}

int isPlacing(gmThread* a_thread) {
    gmTableObject* entity = entityOf(namesOf(a_thread), thisTable(a_thread));
    return pushFlag(a_thread, entity && hostFlag(a_thread->getMachine(), entity, "_hostPlacing", false));
}

// Writes to the same resolved table that isPlacing reads; when none is found, nothing is stored.
int setIsPlacing(gmThread* a_thread) {
    setFlagByName(a_thread->getMachine(), entityOf(namesOf(a_thread), thisTable(a_thread)), "_hostPlacing",
                  truthArgument(a_thread, false));
    return GM_OK;
}

// This native and the three after it share entityFlagMethod; the member name picks the flag, and
// the last argument picks reading or writing.
int isSauceBase(gmThread* a_thread) {
    return entityFlagMethod(a_thread, "_hostSauceBase", false);
}
int setIsSauceBase(gmThread* a_thread) {
    return entityFlagMethod(a_thread, "_hostSauceBase", true);
}
int isStaticDraw(gmThread* a_thread) {
    return entityFlagMethod(a_thread, "_hostStaticDraw", false);
}
int setIsStaticDraw(gmThread* a_thread) {
    return entityFlagMethod(a_thread, "_hostStaticDraw", true);
}

// Takes width, height, a body table and an optional offset vector, and appends a sensor box to
// that body. All checks come before the first write, so a rejected call leaves both entity and
// body as they were.
int setEditSensorBox(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    const int count = a_thread->getNumParams();
    // The count is checked first because param(0) to param(2) are read directly below.
    if (count < 3 || count > 4) return GM_EXCEPTION;
    gmTableObject* entity = entityOf(namesOf(a_thread), thisTable(a_thread));
    gmTableObject* body = a_thread->param(2).getTableObject();
    if (!a_thread->param(0).isNumber() || !a_thread->param(1).isNumber() || !body || !entity)
        return GM_EXCEPTION;
    // A body marked _hostRetired takes no new shapes.
    if (hostFlag(machine, body, "_hostRetired", false)) return GM_EXCEPTION;
    float offsetX = 0.0f, offsetY = 0.0f;
    // Without the fourth argument the offset stays (0, 0); one that cannot be read as a vector
    // fails the call.
    if (count == 4 && !readVector2D(machine, a_thread->param(3), &offsetX, &offsetY)) return GM_EXCEPTION;

    gmTableObject* shapes = member(machine, body, "_hostShapes").getTableObject();
    // Taken before the append, which would otherwise make every body look as if it already had
    // shapes.
    const bool hadShapes = shapes && shapes->count() > 0;
    static constexpr const char* kKept[] = {"category", "collideWith", "friction"};
    gmVariable kept[3];
    // Saved because the append may write the sensor's own settings to the body; they are put back
    // at the end if the body had shapes before.
    for (int i = 0; i < 3; ++i) kept[i] = member(machine, body, kKept[i]);

    gmTableObject* description = machine->allocTableObject();
    // Only the description is pinned. Each table made after it is linked in before the next
    // allocation, so the collector can reach all of them through this one.
    ScriptScopePin holdDescription(machine, description);
    gmTableObject* items = machine->allocTableObject();
    description->setByString(machine, "items", gmVariable(items));
    gmTableObject* box = machine->allocTableObject();
    items->set(machine, 0, gmVariable(box));
    box->setByString(machine, "box", gmVariable::makeInt(1));
    box->setByString(machine, "w", gmVariable::makeFloat(a_thread->param(0).getFloatOrInt()));
    box->setByString(machine, "h", gmVariable::makeFloat(a_thread->param(1).getFloatOrInt()));
    box->setByString(machine, "x", gmVariable::makeFloat(offsetX));
    box->setByString(machine, "y", gmVariable::makeFloat(offsetY));
    box->setByString(machine, "rot", gmVariable::makeFloat(0.0f));
    description->setByString(machine, "sensor", gmVariable::makeInt(1));
    description->setByString(machine, "category", gmVariable::makeInt(1));
    description->setByString(machine, "collideWith", gmVariable::makeInt(0));
    // A body without a numeric mass is treated as having mass 1.
    const float mass = number(machine, body, "mass", 1.0f);
    description->setByString(machine, "mass", gmVariable::makeFloat(mass));
    // A body with mass gets a very small density rather than 0, while a mass of 0 or less gives 0:
    // mass 1 yields 0.0001.
    description->setByString(machine, "_hostDensity", gmVariable::makeFloat(mass > 0.0f ? 0.0001f : 0.0f));
    hostContext(machine).services().physicsHost->appendShapesFromTable(machine, body, description, 0);
    // A body that had no shapes keeps whatever the append left on it; one that had some gets its
    // earlier values back, null included.
    if (hadShapes) {
        for (int i = 0; i < 3; ++i) body->setByString(machine, kKept[i], kept[i]);
    }
    // The entity remembers the body and the offset, so the sensor box can be found again from the
    // entity alone.
    entity->setByString(machine, "_hostEditSensorBody", gmVariable(body));
    entity->setByString(machine, "_hostEditSensorOffset", newScriptVector(machine, offsetX, offsetY));
    return GM_OK;
}

// Takes no argument and only switches the flag on; the same goes for
// constructorSetNoPhysicsUpdate.
int constructorSetNoUpdate(gmThread* a_thread) {
    setFlagByName(a_thread->getMachine(), entityOf(namesOf(a_thread), thisTable(a_thread)), "_hostNoUpdate",
                  true);
    return GM_OK;
}

int constructorSetNoPhysicsUpdate(gmThread* a_thread) {
    setFlagByName(a_thread->getMachine(), entityOf(namesOf(a_thread), thisTable(a_thread)),
                  "_hostNoPhysicsUpdate", true);
    return GM_OK;
}

// Looks at _hostBehavior alone, without the fallbacks of behaviorTableOf, so a table that is its
// own behaviour gets null.
int getTable(gmThread* a_thread) {
    gmTableObject* self = thisTable(a_thread);
    if (gmTableObject* behavior = self ? self->get(namesOf(a_thread).hostBehavior).getTableObject() : nullptr)
        a_thread->pushTable(behavior);
    return GM_OK;
}

// The cell the entity itself is in, taken from its bodies or configured position, not the
// currentScreenX of the game process. getCurrentScreenY works the same way for the other axis.
int getCurrentScreenX(gmThread* a_thread) {
    a_thread->pushInt(entityScreenCoordinate(a_thread, true));
    return GM_OK;
}

int getCurrentScreenY(gmThread* a_thread) {
    a_thread->pushInt(entityScreenCoordinate(a_thread, false));
    return GM_OK;
}

int isOnCurrentScreen(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    const WorldNames& names = namesOf(a_thread);
    gmTableObject* self = thisTable(a_thread);
    if (!self) return pushFlag(a_thread, false);
    gmTableObject* game = gameProcessOf(machine, names);
    // A missing game process or coordinate reads as 0, so the entity is then tested against screen
    // (0, 0).
    const int x = intArgument(member(machine, game, "currentScreenX"), 0);
    const int y = intArgument(member(machine, game, "currentScreenY"), 0);
    return pushFlag(a_thread, entityIsOnScreen(machine, behaviorTableOf(names, self), x, y));
}

// Returns the behaviour's PhysicsData, making it on first request and storing it, so later calls
// get the same table.
int getPhysicsData(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    PhysicsHostService& physics = *hostContext(machine).services().physicsHost;
    gmTableObject* self = thisTable(a_thread);
    // Without a table there is nothing to store on, so the caller gets a fresh, unattached one
    // with the body methods.
    if (!self) {
        gmTableObject* fresh = machine->allocTableObject();
        a_thread->pushTable(fresh);
        physics.registerPhysicsBodyMethods(machine, fresh);
        return GM_OK;
    }
    const WorldNames& names = namesOf(a_thread);
    gmTableObject* behavior = behaviorTableOf(names, self);
    if (gmTableObject* data = behavior->get(names.physicsData).getTableObject()) {
        // Methods are registered on an existing table too, since it may have been created
        // elsewhere without them.
        physics.registerPhysicsBodyMethods(machine, data);
        // An owner that is already a table is kept; only a missing one is filled in.
        if (!data->getByString(machine, "_hostOwner").isTable())
            data->setByString(machine, "_hostOwner", gmVariable(behavior));
        a_thread->pushTable(data);
        return GM_OK;
    }
    gmTableObject* data = machine->allocTableObject();
    // Pushed before anything else is done with it, so the thread's stack keeps the new table
    // reachable until the behaviour refers to it.
    a_thread->pushTable(data);
    physics.registerPhysicsBodyMethods(machine, data);
    data->setByString(machine, "_hostOwner", gmVariable(behavior));
    behavior->set(machine, names.physicsData, gmVariable(data));
    shareConfigWithEntity(machine, behavior);
    return GM_OK;
}

// The graphics subsystem loads; the entity only names itself as `this`.
int loadAnimation(gmThread* a_thread) {
    // The native is fetched from the graphics service on each call and runs on the same thread, so
    // it sees the script's own this and arguments. If there is none, the script gets null.
    gmNativeFunction load = hostContext(a_thread->getMachine()).services().graphics->native(
        GraphicsNative::entityLoadAnimation);
    return load ? load(a_thread) : GM_OK;
}

// Needs exactly one argument, an animation table whose _hostAnim holds its index. The entity's id
// slot is cleared before the graphics side deactivates the animation.
int unloadAnimation(gmThread* a_thread) {
    if (a_thread->getNumParams() != 1) return GM_EXCEPTION;
    gmMachine* machine = a_thread->getMachine();
    GraphicsService& graphics = *hostContext(machine).services().graphics;
    const gmVariable index = member(machine, a_thread->param(0).getTableObject(), "_hostAnim");
    // The index must lie from 0 to one below the number of loaded animations; anything else fails
    // before a table or the graphics service is touched.
    if (!index.isInt() || index.getInt() < 0 || index.getInt() >= graphics.loadedAnimationCount())
        return GM_EXCEPTION;
    gmTableObject* entity = entityTableOf(namesOf(a_thread), thisTable(a_thread));
    // When no entity or id table is found the clearing is skipped, but the animation is still
    // deactivated.
    if (gmTableObject* ids = member(machine, entity, "_hostAnimationIDs").getTableObject())
        ids->set(machine, index.getInt(), gmVariable());
    graphics.deactivateAnimation(index.getInt());
    return GM_OK;
}

// Turns off everything the entity has loaded and drops the whole id table, so no single slots need
// clearing.
int unloadAnimationAll(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    gmTableObject* entity = entityTableOf(namesOf(a_thread), thisTable(a_thread));
    if (!entity) return GM_OK;
    hostContext(machine).services().graphics->setEntityAnimationsActive(machine, entity, false);
    entity->setByString(machine, "_hostAnimationIDs", gmVariable());
    return GM_OK;
}

// The position of a side: its behaviour's mainpb, else its PhysicsData's body.
void sidePosition(gmMachine* a_machine, const WorldNames& a_names, gmTableObject* a_table, float* a_x,
                  float* a_y) {
    *a_x = 0.0f;
    *a_y = 0.0f;
    // Both outputs are already 0, so a side without a behaviour or body counts as standing at the
    // origin.
    gmTableObject* behavior = behaviorTableOf(a_names, a_table);
    if (!behavior) return;
    gmTableObject* body = behavior->get(a_names.mainpb).getTableObject();
    // The PhysicsData body is read only when mainpb is not a table; a missing PhysicsData passes
    // through member as null.
    if (!body)
        body =
            member(a_machine, behavior->get(a_names.physicsData).getTableObject(), "body").getTableObject();
    if (!body) return;
    *a_x = number(a_machine, body, "x", 0.0f);
    *a_y = number(a_machine, body, "y", 0.0f);
}

// The unit vector from this entity towards the argument: from (1, 1) to (4, 5) the difference is
// (3, 4) with length 5, giving (0.6, 0.8).
int getVectorToNormalized(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    const WorldNames& names = namesOf(a_thread);
    float x0, y0, x1, y1;
    sidePosition(machine, names, thisTable(a_thread), &x0, &y0);
    sidePosition(machine, names, a_thread->paramVar(0).getTableObject(), &x1, &y1);
    const float dx = x1 - x0, dy = y1 - y0;
    const float length = std::hypot(dx, dy);
    // Two sides at nearly the same point have no direction, so the zero vector is returned instead
    // of dividing by a length close to 0.
    a_thread->push(length > 1e-6f ? newScriptVector(machine, dx / length, dy / length)
                                  : newScriptVector(machine, 0.0f, 0.0f));
    return GM_OK;
}

int isGetting(gmThread* a_thread) {
    gmTableObject* behavior = behaviorTableOf(namesOf(a_thread), thisTable(a_thread));
    return pushFlag(a_thread, behavior && hostFlag(a_thread->getMachine(), behavior, "getting", false));
}

// Builds a list of six number rows and hands it to the script function createBexoExplosionGraphic,
// whose result becomes the answer.
int createCircleNoteGraphic(gmThread* a_thread) {
    gmTableObject* self = thisTable(a_thread);
    if (!self) return GM_OK;
    gmMachine* machine = a_thread->getMachine();
    // The global SW scales the fourth column: with the default 0.61 the second row gets 4 * 0.61 *
    // 3 = 7.32.
    const float u = number(machine, machine->getGlobals(), "SW", 0.61f);
    const float rows[6][5] = {
        {70, 100, 100, 0, 0},          {70, 100, 70, 4 * u * 3, 0.3f}, {110, 100, 100, 4 * u * 4, 0},
        {110, 100, 100, 4 * u * 4, 0}, {70, 130, 80, 4 * u * 6, 0.8f}, {70, 130, 80, 4 * u * 6, 0.8f},
    };
    // How many numbers of each row are passed on. The trailing zeros of the shorter rows only fill
    // the array, so the first row reaches the script with three entries and the third with four.
    static constexpr int kLengths[6] = {3, 5, 4, 4, 5, 5};
    gmTableObject* owner = self;
    // The function is looked for on this first, then on its behaviour; owner follows, so the call
    // runs with the table that supplied the function.
    gmFunctionObject* function = self->getByString(machine, "createBexoExplosionGraphic").getFunctionObject();
    if (!function) {
        owner = behaviorOf(machine, self);
        function = member(machine, owner, "createBexoExplosionGraphic").getFunctionObject();
    }
    // Having no such function is not an error: the script just gets null.
    if (!function) return GM_OK;
    gmTableObject* list = machine->allocTableObject();
    // The list must survive both the row allocations and the call; each row is linked into it
    // right away and so lives with it.
    ScriptScopePin holdList(machine, list);
    for (int r = 0; r < 6; ++r) {
        gmTableObject* row = machine->allocTableObject();
        list->set(machine, r, gmVariable(row));
        for (int k = 0; k < kLengths[r]; ++k) row->set(machine, k, gmVariable::makeFloat(rows[r][k]));
    }
    // The function's first parameter is passed as null; the rows are its second.
    const gmVariable args[2] = {gmVariable(), gmVariable(list)};
    gmVariable result;
    const int status = callScriptFunction(machine, function, gmVariable(owner), args, 2, &result);
    if (status == CALL_EXCEPTION || status == CALL_FAILED) return GM_EXCEPTION;
    a_thread->push(result);
    return GM_OK;
}

// With four arguments these are world coordinates in the order x, y, x, y. For example (0, 0, 100,
// 30) covers cells 0 to 2 across and 0 to 1 down the other axis. With fewer, the range shrinks to
// the configured cell.
int recordScreenExtents(gmThread* a_thread) {
    if (a_thread->getNumParams() >= 4) {
        auto value = [&](int a_index) {
            // An argument that is not a number counts as 0, so it lands in cell 0.
            const gmVariable& v = a_thread->param(a_index);
            return v.isNumber() ? v.getFloatOrInt() : 0.0f;
        };
        // The order changes here: recordEntityScreenExtents wants both x cells first, then both y
        // cells.
        recordEntityScreenExtents(
            a_thread, screenCellOf(value(0), kScreenCellWidth), screenCellOf(value(2), kScreenCellWidth),
            screenCellOf(value(1), kScreenCellHeight), screenCellOf(value(3), kScreenCellHeight));
        return GM_OK;
    }
    gmMachine* machine = a_thread->getMachine();
    gmTableObject* self = thisTable(a_thread);
    if (!self) return GM_OK;
    int cx, cy;
    gmTableObject* behavior = behaviorOf(machine, self);
    entityConfiguredScreen(machine, behavior, &cx, &cy);
    setCellBounds(machine, self, cx, cx, cy, cy);
    // The same single cell goes to the behaviour when it is a separate table, as in the
    // four-argument case.
    if (behavior != self) setCellBounds(machine, behavior, cx, cx, cy, cy);
    return GM_OK;
}

// Unlike recordScreenExtents, the four arguments are already cell numbers and come as both x
// values, then both y values. With fewer than four the two natives do the same.
int initializeScreenExtents(gmThread* a_thread) {
    if (a_thread->getNumParams() < 4) return recordScreenExtents(a_thread);
    recordEntityScreenExtents(a_thread, intArgument(a_thread->param(0), 0),
                              intArgument(a_thread->param(1), 0), intArgument(a_thread->param(2), 0),
                              intArgument(a_thread->param(3), 0));
    return GM_OK;
}

int pushText(gmThread* a_thread, const std::string& a_text) {
    a_thread->pushString(a_thread->getMachine()->allocStringObject(a_text.c_str()));
    return GM_OK;
}

// Reads the type name from this directly, while entityGetTypeName goes to the behaviour first;
// they can differ when an entity and its behaviour are separate tables.
int behaviorGetTypeName(gmThread* a_thread) {
    return pushText(a_thread, entityTypeNameOf(namesOf(a_thread), thisTable(a_thread)));
}

int entityGetTypeName(gmThread* a_thread) {
    const WorldNames& names = namesOf(a_thread);
    return pushText(a_thread, entityTypeNameOf(names, behaviorTableOf(names, thisTable(a_thread))));
}

// Gives the type name as its interned number, the same number that isType accepts in place of the
// text.
int getType(gmThread* a_thread) {
    const WorldNames& names = namesOf(a_thread);
    const std::string type = entityTypeNameOf(names, behaviorTableOf(names, thisTable(a_thread)));
    a_thread->pushInt(worldModel(a_thread->getMachine()).internName(type));
    return GM_OK;
}

// The argument may be an interned number or a type name; any other type simply gives false.
int isType(gmThread* a_thread) {
    if (a_thread->getNumParams() < 1) {
        gmLogOf(a_thread).logEntry("expecting %d param(s)", 1);
        return GM_EXCEPTION;
    }
    const WorldNames& names = namesOf(a_thread);
    const std::string type = entityTypeNameOf(names, behaviorTableOf(names, thisTable(a_thread)));
    const gmVariable spec = a_thread->param(0);
    // The entity's name is interned and the numbers compared, so a number obtained from getType
    // matches.
    if (spec.isInt())
        return pushFlag(a_thread, worldModel(a_thread->getMachine()).internName(type) == spec.getInt());
    return pushFlag(a_thread, spec.isString() && type == spec.getCString());
}

// Compares the type names of the two behaviours. A missing argument fails the call, while a this
// or an argument that is not a table gives false.
int isSameType(gmThread* a_thread) {
    if (a_thread->getNumParams() < 1) {
        gmLogOf(a_thread).logEntry("expecting %d param(s)", 1);
        return GM_EXCEPTION;
    }
    const WorldNames& names = namesOf(a_thread);
    gmTableObject* self = thisTable(a_thread);
    gmTableObject* other = a_thread->param(0).getTableObject();
    if (!self || !other) return pushFlag(a_thread, false);
    gmTableObject* o = behaviorTableOf(names, other);
    // entityTypeNameOf falls back to "entity", so a plain table would match any entity without a
    // type name. The other table must therefore have an Entity, a _hostEntType or a _hostProc
    // before names are compared.
    if (!o->get(names.entity).isTable() && !o->get(names.hostEntType).isString() &&
        !o->get(names.hostProc).isString())
        return pushFlag(a_thread, false);
    return pushFlag(a_thread,
                    entityTypeNameOf(names, behaviorTableOf(names, self)) == entityTypeNameOf(names, o));
}

int isPlayer(gmThread* a_thread) {
    return pushFlag(a_thread, entityIsPlayer(namesOf(a_thread), thisTable(a_thread)));
}

int getObjectID(gmThread* a_thread) {
    gmTableObject* self = thisTable(a_thread);
    if (!self) {
        a_thread->pushInt(0);
        return GM_OK;
    }
    const WorldNames& names = namesOf(a_thread);
    // The id is kept on the Entity when there is one, so a behaviour and its entity report the
    // same id.
    gmTableObject* entity = self->get(names.entity).getTableObject();
    // May create the id: a table without one gets the next free number here, so even this read can
    // change state.
    a_thread->push(assignObjectID(a_thread->getMachine(), names, entity ? entity : self));
    return GM_OK;
}

// Stores the uid on the entity and enters the entity in __qb_entitiesByUID, so it can be found
// from the number. One already flagged as deleted is left alone, which keeps it from being listed
// again.
int setUIDData(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    const WorldNames& names = namesOf(a_thread);
    gmTableObject* entity = entityOf(names, thisTable(a_thread));
    if (!entity || flagOf(entity, names.hostDeleted)) return GM_OK;
    // No argument gives -1, while an argument that is not a number gives 0.
    const int uid = a_thread->getNumParams() < 1 ? -1 : intArgument(a_thread->param(0), 0);
    gmTableObject* byUID = globalTable(machine, "__qb_entitiesByUID");
    entity->set(machine, names.hostUID, gmVariable::makeInt(uid));
    // Each uid has one slot, so the last entity given a number is the one found under it.
    byUID->set(machine, uid, gmVariable(entity));
    return GM_OK;
}

// Removes nothing itself; it marks the tables and raises the manager's dirty flag.
int tagForDeletion(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    const WorldNames& names = namesOf(a_thread);
    // Raised before this is checked, so it is set even when there is no table to mark.
    machine->getGlobals()->set(machine, names.gManagerDirty, gmVariable::makeInt(1));
    gmTableObject* self = thisTable(a_thread);
    if (!self) return GM_OK;
    const gmVariable one = gmVariable::makeInt(1);
    // This, its Entity and its behaviour all get the mark, so a check starting from any of them
    // can see it.
    self->set(machine, names.hostDelete, one);
    if (gmTableObject* entity = self->get(names.entity).getTableObject())
        entity->set(machine, names.hostDelete, one);
    gmTableObject* behavior = behaviorTableOf(names, self);
    if (behavior != self) behavior->set(machine, names.hostDelete, one);
    return GM_OK;
}

int isTaggedForDeletion(gmThread* a_thread) {
    return pushFlag(a_thread, isEntityDeleted(namesOf(a_thread), thisTable(a_thread)));
}

// The bound's name comes from the function object's user data, so one native can serve several
// bounds. Without a function object the name is null and getCellBound answers 0.
int cellBound(gmThread* a_thread, bool a_entityVariant) {
    gmFunctionObject* function = a_thread->getFunctionObject();
    const char* name = function ? static_cast<const char*>(function->getUserData()) : nullptr;
    gmTableObject* self = thisTable(a_thread);
    // The entity variant reads the range of the behaviour; the other reads it from this directly.
    gmTableObject* table = a_entityVariant ? behaviorTableOf(namesOf(a_thread), self) : self;
    a_thread->pushInt(getCellBound(table, a_thread->getMachine(), name));
    return GM_OK;
}

int behaviorCellBound(gmThread* a_thread) {
    return cellBound(a_thread, false);
}
int entityCellBound(gmThread* a_thread) {
    return cellBound(a_thread, true);
}

// Called as (name) or (variant, name): the name is always last, and the variant defaults to 0. It
// asks for the entity's shader type first, since the index depends on it.
int getVertexShaderParamIndex(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    gmTableObject* self = thisTable(a_thread);
    const int count = a_thread->getNumParams();
    // A wrong count or a last argument that is not a string gives null rather than an error.
    if (!self || count < 1 || count > 2 || !a_thread->param(count - 1).isString()) return GM_OK;
    const int variant = count == 2 ? intArgument(a_thread->param(0), 0) : 0;
    GraphicsService& graphics = *hostContext(machine).services().graphics;
    const int type = graphics.getEntityShaderType(machine, self, variant);
    a_thread->pushInt(graphics.vertexShaderParamIndex(type, a_thread->param(count - 1).getCString()));
    return GM_OK;
}

// Any status but CALL_FINISHED fails the call, including a script that has not finished, as there
// is no answer to give yet.
int isGround(gmThread* a_thread) {
    bool ground = false;
    if (queryEntityIsGround(a_thread->getMachine(), thisTable(a_thread), &ground) != CALL_FINISHED)
        return GM_EXCEPTION;
    return pushFlag(a_thread, ground);
}

// Written to this itself, without looking for an Entity or behaviour, and isInvisible reads it
// from the same place.
int setIsInvisible(gmThread* a_thread) {
    setFlagByName(a_thread->getMachine(), thisTable(a_thread), "_hostInvisible",
                  truthArgument(a_thread, false));
    return GM_OK;
}

int isInvisible(gmThread* a_thread) {
    const gmVariable value = member(a_thread->getMachine(), thisTable(a_thread), "_hostInvisible");
    // An int is returned as stored, so 5 comes back as 5; a float gives 1 or 0, and anything else
    // 0.
    a_thread->pushInt(value.isInt() ? value.getInt() : value.isFloat() && value.getFloat() != 0.0f ? 1 : 0);
    return GM_OK;
}

}  // namespace

// Maps each id to its native above; this is the only way out of the anonymous namespace for them.
gmNativeFunction entityScriptNative(EntityNative a_which) {
    switch (a_which) {
        case EntityNative::entIsEditable:
            return isEditable;
        case EntityNative::entSetIsEditable:
            return setIsEditable;
        case EntityNative::entIsBeingEdited:
            return isBeingEdited;
        case EntityNative::entSetIsBeingEdited:
            return setIsBeingEdited;
        case EntityNative::entIsPlacing:
            return isPlacing;
        case EntityNative::entSetIsPlacing:
            return setIsPlacing;
        case EntityNative::entIsSauceBase:
            return isSauceBase;
        case EntityNative::entSetIsSauceBase:
            return setIsSauceBase;
        case EntityNative::entIsStaticDraw:
            return isStaticDraw;
        case EntityNative::entSetIsStaticDraw:
            return setIsStaticDraw;
        case EntityNative::entSetEditSensorBox:
            return setEditSensorBox;
        case EntityNative::entConstructorSetNoUpdate:
            return constructorSetNoUpdate;
        case EntityNative::entConstructorSetNoPhysicsUpdate:
            return constructorSetNoPhysicsUpdate;
        case EntityNative::entGetTable:
            return getTable;
        case EntityNative::entGetCurrentScreenX:
            return getCurrentScreenX;
        case EntityNative::entGetCurrentScreenY:
            return getCurrentScreenY;
        case EntityNative::entIsOnCurrentScreen:
            return isOnCurrentScreen;
        case EntityNative::entGetPhysicsData:
            return getPhysicsData;
        case EntityNative::entLoadAnimation:
            return loadAnimation;
        case EntityNative::entUnloadAnimation:
            return unloadAnimation;
        case EntityNative::entUnloadAnimationAll:
            return unloadAnimationAll;
        case EntityNative::entGetVectorToNormalized:
            return getVectorToNormalized;
        case EntityNative::entIsGetting:
            return isGetting;
        case EntityNative::entCreateCircleNoteGraphic:
            return createCircleNoteGraphic;
        case EntityNative::entRecordScreenExtents:
            return recordScreenExtents;
        case EntityNative::entInitializeScreenExtents:
            return initializeScreenExtents;
        // The plain id gives the version that reads this directly; entGetEntityTypeName further
        // down gives the one that goes through the behaviour.
        case EntityNative::entGetTypeName:
            return behaviorGetTypeName;
        case EntityNative::entGetType:
            return getType;
        case EntityNative::entIsType:
            return isType;
        case EntityNative::entIsSameType:
            return isSameType;
        case EntityNative::entIsPlayer:
            return isPlayer;
        case EntityNative::entGetObjectID:
            return getObjectID;
        case EntityNative::entSetUIDData:
            return setUIDData;
        case EntityNative::entTagForDeletion:
            return tagForDeletion;
        case EntityNative::entIsTaggedForDeletion:
            return isTaggedForDeletion;
        // Serves tables that hold their own range, while entityCellBoundGetter resolves the
        // behaviour first. Both depend on the user data of the function they are bound to.
        case EntityNative::cellBoundGetter:
            return behaviorCellBound;
        case EntityNative::entGetVertexShaderParamIndex:
            return getVertexShaderParamIndex;
        case EntityNative::entGetEntityTypeName:
            return entityGetTypeName;
        case EntityNative::entityCellBoundGetter:
            return entityCellBound;
        case EntityNative::entIsGround:
            return isGround;
        case EntityNative::entSetIsInvisible:
            return setIsInvisible;
        case EntityNative::entIsInvisible:
            return isInvisible;
        // Ids not handled here give null, so a caller must test the result before binding it.
        default:
            return nullptr;
    }
}
