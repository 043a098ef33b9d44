/*
 * Brings script entities to life in steps and switches them on and off as the current screen
 * changes. constructEntity runs a table's constructor, then configureEntity and applyEntityPose;
 * the steps leave int markers such as _hostCtorRan on the table itself, so a repeated call skips
 * what was done. changeCurrentScreen stores the new cell on the process, then walks __qb_all and
 * uses queryEntityIsGround and entityIsOnScreen to decide which entities to switch. The other
 * functions read the same body and configureData tables to work out cells, note circle, tint and
 * eye angle.
 */
#include "world/entity_screens.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "app/host_context.h"
#include "app/script/call_helpers.h"
#include "app/script/logging.h"
#include "app/script/method_binders.h"
#include "script/machine.h"
#include "script/pin_guard.h"
#include "script/table.h"
#include "script/thread.h"
#include "world/entity_records.h"
#include "world/random.h"
#include "world/world_model.h"

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;

// A null table reads as null, so lookups can be chained without a check at each step.
gmVariable member(gmMachine* a_machine, gmTableObject* a_table, const char* a_name) {
    return a_table ? a_table->getByString(a_machine, a_name) : gmVariable();
}

// Ints and floats both count; a member of another type gives the default, just like a missing one.
float number(gmMachine* a_machine, gmTableObject* a_table, const char* a_name, float a_default) {
    const gmVariable value = member(a_machine, a_table, a_name);
    return value.isNumber() ? value.getFloatOrInt() : a_default;
}

gmTableObject* tableMember(gmMachine* a_machine, gmTableObject* a_table, const char* a_name) {
    return member(a_machine, a_table, a_name).getTableObject();
}

// Any other status passes as not failed, so a caller that needs a result must also test for
// CALL_FINISHED.
bool failed(int a_status) {
    return a_status == CALL_EXCEPTION || a_status == CALL_FAILED;
}

// The negated comparison makes NaN true, in step with flagOf; null, strings and tables are false.
bool truthOf(const gmVariable& a_value) {
    if (a_value.isInt()) return a_value.getInt() != 0;
    if (a_value.isFloat()) return !(a_value.getFloat() == 0.0f);
    return false;
}

void setInt(gmMachine* a_machine, gmTableObject* a_table, const char* a_name, int a_value) {
    a_table->setByString(a_machine, a_name, gmVariable::makeInt(a_value));
}

bool textEquals(const gmVariable& a_value, const char* a_text) {
    return a_value.isString() && std::strcmp(a_value.getCString(), a_text) == 0;
}

// Either source is enough: the table's _hostProc or the entType of its configureData.
bool isOfType(gmMachine* a_machine, gmTableObject* a_table, const char* a_type) {
    if (textEquals(member(a_machine, a_table, "_hostProc"), a_type)) return true;
    return textEquals(member(a_machine, tableMember(a_machine, a_table, "configureData"), "entType"), a_type);
}

// Calls the table's own configure with the configure data; false when the call failed.
bool runConfigure(gmMachine* a_machine, gmTableObject* a_table, gmFunctionObject* a_configure,
                  const gmVariable& a_data) {
    // Registered before the call, so the methods are in place by the time configure runs.
    hostContext(a_machine).services().physicsHost->registerShapeDefMethods(a_machine);
    if (!failed(callScriptFunction(a_machine, a_configure, gmVariable(a_table), &a_data, 1))) return true;
    printScriptErrors(a_machine);
    return false;
}

// The (x, y) of a body member that is a table: numbers, else 0.
bool bodyPoint(gmMachine* a_machine, gmTableObject* a_table, const char* a_name, float* a_x, float* a_y) {
    gmTableObject* body = tableMember(a_machine, a_table, a_name);
    // On false the outputs are left untouched; applyEntityPose passes uninitialised floats and
    // reads them only after true.
    if (!body) return false;
    *a_x = number(a_machine, body, "x", 0.0f);
    *a_y = number(a_machine, body, "y", 0.0f);
    return true;
}

// Brings an angle into the range above -pi up to pi. fmod keeps the sign, so a negative remainder
// is first lifted by a full turn: -4.0 becomes 2.28 and stays, while 4.0 is above pi and becomes
// -2.28.
float wrapAngle(float a_angle) {
    float wrapped = std::fmod(a_angle, kTwoPi);
    if (wrapped < 0.0f) wrapped += kTwoPi;
    if (wrapped > kPi) wrapped -= kTwoPi;
    return wrapped;
}

}  // namespace

// Floor, not truncation, keeps the cells left of and below zero apart from cell 0: -1 / 39.0365 is
// about -0.026 and gives -1, while 40 gives 1.
int screenCellOf(float a_value, float a_size) {
    return guardedTruncate(std::floor(static_cast<double>(a_value / a_size)));
}

// Runs configure at most once, and only for a table whose constructor was not run by
// constructEntity and which has no mainpb yet.
void configureEntity(gmMachine* a_machine, gmTableObject* a_table) {
    if (!a_table) return;
    if (hostFlag(a_machine, a_table, "_hostCtorRan", false)) return;
    if (!member(a_machine, a_table, "mainpb").isNull()) return;
    if (member(a_machine, a_table, "_hostConfigureTried").isInt()) return;
    // Marked before anything is looked up or called, so a failing configure, or one that leads
    // back here, is not run again. A table without data or configure uses up its one try as well.
    setInt(a_machine, a_table, "_hostConfigureTried", 1);
    const gmVariable data = member(a_machine, a_table, "configureData");
    gmFunctionObject* configure = member(a_machine, a_table, "configure").getFunctionObject();
    if (!data.isTable() || !configure) return;
    if (runConfigure(a_machine, a_table, configure, data)) shareConfigWithEntity(a_machine, a_table);
}

// Runs the full sequence once. A table already marked ready only gets the configure and pose steps
// again, and those have guards of their own.
void constructEntity(gmMachine* a_machine, gmTableObject* a_table) {
    if (!a_table) return;
    const gmVariable ready = member(a_machine, a_table, "_hostEntityReady");
    if (ready.isInt() && ready.getInt() != 0) {
        configureEntity(a_machine, a_table);
        applyEntityPose(a_machine, a_table);
        return;
    }
    // A missing setupDrawList is the sign that the process methods are not bound yet; they go on
    // before the constructor, which may call them.
    if (!member(a_machine, a_table, "setupDrawList").isFunction())
        bindProcessMethods(a_machine, gmVariable(a_table));
    const gmVariable ctorRan = member(a_machine, a_table, "_hostCtorRan");
    // A table that already has a drawList counts as constructed, so its constructor is skipped and
    // _hostCtorRan stays unset.
    if (!member(a_machine, a_table, "drawList").isTable() && !(ctorRan.isInt() && ctorRan.getInt() != 0)) {
        if (gmFunctionObject* constructor = member(a_machine, a_table, "constructor").getFunctionObject()) {
            GraphicsService& graphics = *hostContext(a_machine).services().graphics;
            // The depth is raised just for the constructor call. Being a count rather than a flag,
            // it stays right when one constructor sets off another.
            graphics.adjustEntitySetupDepth(1);
            callScriptFunction(a_machine, constructor, gmVariable(a_table), nullptr, 0);
            graphics.adjustEntitySetupDepth(-1);
        }
        // Set even when the table has no constructor, which also makes configureEntity return at
        // once.
        setInt(a_machine, a_table, "_hostCtorRan", 1);
    }
    // Acts only on a table that skipped the block above because it came with a drawList; otherwise
    // _hostCtorRan stops it.
    configureEntity(a_machine, a_table);
    applyEntityPose(a_machine, a_table);
    // Set last, so the short path at the top is open only once every step has been gone through.
    setInt(a_machine, a_table, "_hostEntityReady", 1);
}

// Moves bodies to posX, posY only when they look unplaced. A body near the configured point, or
// one that has left the origin, ends the work early, so calling this again does not pull back an
// entity that has moved.
void applyEntityPose(gmMachine* a_machine, gmTableObject* a_table) {
    if (!a_table) return;
    // The Entity's configureData replaces the table's own, so all reads from here on use the
    // shared table.
    if (gmTableObject* entity = tableMember(a_machine, a_table, "Entity")) {
        const gmVariable shared = member(a_machine, entity, "configureData");
        if (shared.isTable()) a_table->setByString(a_machine, "configureData", shared);
    }
    const gmVariable data = member(a_machine, a_table, "configureData");
    gmTableObject* config = data.getTableObject();
    if (!config || !member(a_machine, config, "posX").isNumber()) return;
    const float posX = number(a_machine, config, "posX", 0.0f);
    const float posY = number(a_machine, config, "posY", 0.0f);
    // A target under 1 unit from the origin is skipped, as bodies near the origin are what the
    // test below takes for unplaced. For example (0.6, 0.6) lies 0.85 away and is left alone.
    if (std::hypot(posX, posY) < 1.0f) return;

    static constexpr const char* kBodies[] = {"mainpb", "pbnote"};
    float bodyX = 0.0f, bodyY = 0.0f;
    for (const char* name : kBodies) {
        float x, y;
        if (!bodyPoint(a_machine, a_table, name, &x, &y)) continue;
        // One body within 0.75 of the target is enough to call the entity placed.
        if (std::hypot(x - posX, y - posY) < 0.75f) return;
        bodyX = x;
        bodyY = y;
    }
    // The last body found decides, so pbnote outweighs mainpb. A body at (5, 0) with a target of
    // (20, 10) has been moved by something else and is left there. With no body at all the point
    // stays (0, 0) and the work goes on.
    if (std::hypot(bodyX, bodyY) > 1.0f) return;

    // This marker is separate from _hostConfigureTried, so configure can run once more here even
    // if configureEntity has already called it.
    if (!member(a_machine, a_table, "_hostPoseApplied").isInt()) {
        setInt(a_machine, a_table, "_hostPoseApplied", 1);
        if (gmFunctionObject* configure = member(a_machine, a_table, "configure").getFunctionObject())
            runConfigure(a_machine, a_table, configure, data);
    }
    // The bodies are read afresh because configure may have made or moved them; one that is now
    // within 0.75 keeps its exact place.
    for (const char* name : kBodies) {
        float x, y;
        if (bodyPoint(a_machine, a_table, name, &x, &y) && std::hypot(x - posX, y - posY) < 0.75f) continue;
        setTableXY(a_machine, a_table, name, posX, posY);
    }
}

void changeCurrentScreen(gmMachine* a_machine, const gmVariable& a_process, int a_x, int a_y) {
    gmTableObject* process = a_process.getTableObject();
    if (process) {
        // Stored before enterCurrentScreen is called, so that script already sees the new cell.
        setInt(a_machine, process, "currentScreenX", a_x);
        setInt(a_machine, process, "currentScreenY", a_y);
    }
    callScriptMethod(a_machine, a_process, "enterCurrentScreen", nullptr, 0);
    gmTableObject* all = a_machine->getGlobals()->getByString(a_machine, "__qb_all").getTableObject();
    if (!all) return;
    // The scripts called below may flush, replacing the list being walked.
    ScriptScopePin holdAll(a_machine, all);
    const WorldNames& names = worldModel(a_machine).names(a_machine);
    const gmVariable on = gmVariable::makeInt(1), off = gmVariable::makeInt(0);
    // The count is taken once, so entries that scripts append during the walk are not visited.
    const int count = all->count();
    for (int i = 0; i < count; ++i) {
        gmTableObject* entity = all->get(i).getTableObject();
        if (!entity) continue;
        const gmVariable proc = member(a_machine, entity, "_hostProc");
        // Substring matches: any _hostProc containing Process or Trundel_Player is left out, and
        // so is an entry without a string there.
        if (!proc.isString() || std::strstr(proc.getCString(), "Process") ||
            std::strstr(proc.getCString(), "Trundel_Player"))
            continue;
        bool ground = false;
        const int status = queryEntityIsGround(a_machine, entity, &ground);
        if (failed(status)) {
            printScriptErrors(a_machine);
            continue;
        }
        // Ground entities keep their state on every screen. A call that neither failed nor
        // finished gave no answer, so its entity is left alone too.
        if (status != CALL_FINISHED || ground) continue;
        // A vehicle is skipped only when shouldRegister is there and off; a missing flag counts as
        // on.
        if (entityIsVehicle(a_machine, names, entity) && !hostFlag(a_machine, entity, "shouldRegister", true))
            continue;
        // Comes before the screen test, which reads the body position that configure may create.
        configureEntity(a_machine, entity);
        const bool onScreen = entityIsOnScreen(a_machine, entity, a_x, a_y);
        // Only a change of state is acted on. A missing _hostEnabled counts as enabled, so a new
        // entity on this screen gets no onEnable, while one elsewhere is disabled.
        if (onScreen == hostFlag(a_machine, entity, "_hostEnabled", true)) continue;
        const gmVariable value(entity);
        if (onScreen) {
            // Without isConfiguresOnScreenChange the entity is reset. With it, an answer of 0 or
            // null keeps its state, and a failed call leaves it disabled for this change.
            bool reset = true;
            if (gmFunctionObject* ask =
                    member(a_machine, entity, "isConfiguresOnScreenChange").getFunctionObject()) {
                gmVariable answer;
                if (failed(callScriptFunction(a_machine, ask, value, nullptr, 0, &answer))) {
                    printScriptErrors(a_machine);
                    continue;
                }
                reset = truthOf(answer);
            }
            // The order matters: onEnable runs on an entity that has already been reset and
            // enabled.
            if (reset) callScriptMethod(a_machine, value, "reset", nullptr, 0);
            callScriptMethod(a_machine, value, "setIsEnabled", &on, 1);
            callScriptMethod(a_machine, value, "onEnable", nullptr, 0);
        } else {
            callScriptMethod(a_machine, value, "setIsEnabled", &off, 1);
            callScriptMethod(a_machine, value, "onDisable", nullptr, 0);
        }
    }
}

// An explicit screen range wins; otherwise the cell of mainpb, then pbnote, then the configured
// position must match exactly.
bool entityIsOnScreen(gmMachine* a_machine, gmTableObject* a_table, int a_x, int a_y) {
    if (!a_table) return false;
    gmTableObject* config = tableMember(a_machine, a_table, "configureData");
    if (config) {
        const gmVariable bounds[4] = {
            member(a_machine, config, "minScreenX"), member(a_machine, config, "maxScreenX"),
            member(a_machine, config, "minScreenY"), member(a_machine, config, "maxScreenY")};
        // All four bounds must be numbers or the range is ignored. Both ends are included:
        // minScreenX 2 and maxScreenX 4 cover cells 2, 3 and 4.
        if (bounds[0].isNumber() && bounds[1].isNumber() && bounds[2].isNumber() && bounds[3].isNumber()) {
            const float x = static_cast<float>(a_x), y = static_cast<float>(a_y);
            return bounds[0].getFloatOrInt() <= x && x <= bounds[1].getFloatOrInt() &&
                   bounds[2].getFloatOrInt() <= y && y <= bounds[3].getFloatOrInt();
        }
    }
    float x = 0.0f, y = 0.0f;
    if (!bodyPoint(a_machine, a_table, "mainpb", &x, &y) &&
        !bodyPoint(a_machine, a_table, "pbnote", &x, &y)) {
        // config may be null here; number then gives 0, which places the entity in cell (0, 0).
        x = number(a_machine, config, "posX", 0.0f);
        y = number(a_machine, config, "posY", 0.0f);
    }
    return screenCellOf(x, kScreenCellWidth) == a_x && screenCellOf(y, kScreenCellHeight) == a_y;
}

int queryEntityIsGround(gmMachine* a_machine, gmTableObject* a_table, bool* a_answer) {
    *a_answer = false;
    if (!a_table) return CALL_FINISHED;
    gmTableObject* behavior = behaviorOf(a_machine, a_table);
    gmFunctionObject* query = member(a_machine, behavior, "isGround").getFunctionObject();
    gmNativeFunction own = hostContext(a_machine).services().entities->native(EntityNative::entIsGround);
    // The native isGround gets its own answer from this function, so calling it here would recurse
    // without end. Finding it means no script has its own version, and the answer is false.
    if (!query || query->getNativeFunction() == own) return CALL_FINISHED;
    gmVariable result;
    const int status = callScriptFunction(a_machine, query, gmVariable(behavior), nullptr, 0, &result);
    // For any other status the answer stays false.
    if (status == CALL_FINISHED) *a_answer = truthOf(result);
    return status;
}

// The cell of the configured position, or (0, 0) without configureData. For example posX 100 gives
// 2, and posY -5 gives -1.
void entityConfiguredScreen(gmMachine* a_machine, gmTableObject* a_table, int* a_cellX, int* a_cellY) {
    *a_cellX = 0;
    *a_cellY = 0;
    gmTableObject* config = tableMember(a_machine, a_table, "configureData");
    if (!config) return;
    *a_cellX = screenCellOf(number(a_machine, config, "posX", 0.0f), kScreenCellWidth);
    *a_cellY = screenCellOf(number(a_machine, config, "posY", 0.0f), kScreenCellHeight);
}

// Returns a stored bound, or fills it on first request from the configured screen.
int getCellBound(gmTableObject* a_table, gmMachine* a_machine, const char* a_name) {
    if (!a_table || !a_name) return 0;
    const gmVariable stored = member(a_machine, a_table, a_name);
    if (stored.isInt()) return stored.getInt();
    if (stored.isFloat()) return guardedTruncate(stored.getFloat());
    int cx, cy;
    entityConfiguredScreen(a_machine, a_table, &cx, &cy);
    // Both ends are written together, so the range starts as a single cell, and a later request
    // for the other end finds it stored.
    if (std::strcmp(a_name, "minCX") == 0 || std::strcmp(a_name, "maxCX") == 0) {
        setInt(a_machine, a_table, "minCX", cx);
        setInt(a_machine, a_table, "maxCX", cx);
        return cx;
    }
    if (std::strcmp(a_name, "minCY") == 0 || std::strcmp(a_name, "maxCY") == 0) {
        setInt(a_machine, a_table, "minCY", cy);
        setInt(a_machine, a_table, "maxCY", cy);
        return cy;
    }
    return 0;
}

void recordEntityScreenExtents(gmThread* a_thread, int a_x0, int a_x1, int a_y0, int a_y1) {
    gmMachine* machine = a_thread->getMachine();
    gmTableObject* self = a_thread->getThis()->getTableObject();
    if (!self) return;
    // Sorted here, so callers may pass opposite corners in either order: 5 and 2 become 2 to 5.
    const int minCX = std::min(a_x0, a_x1), maxCX = std::max(a_x0, a_x1);
    const int minCY = std::min(a_y0, a_y1), maxCY = std::max(a_y0, a_y1);
    setCellBounds(machine, self, minCX, maxCX, minCY, maxCY);
    gmTableObject* behavior = tableMember(machine, self, "_hostBehavior");
    if (!behavior) behavior = tableMember(machine, self, "__behavior");
    // The behaviour gets the same range, so getCellBound agrees whichever of the two tables is
    // asked.
    if (behavior && behavior != self) setCellBounds(machine, behavior, minCX, maxCX, minCY, maxCY);
}

int entityScreenCoordinate(gmThread* a_thread, bool a_axisX) {
    gmMachine* machine = a_thread->getMachine();
    gmTableObject* self = a_thread->getThis()->getTableObject();
    if (!self) return 0;
    gmTableObject* behavior = behaviorOf(machine, self);
    float x, y;
    // pbnote comes first here, while entityIsOnScreen tries mainpb first, so the two can differ
    // when the bodies lie in different cells.
    if (bodyPoint(machine, behavior, "pbnote", &x, &y) || bodyPoint(machine, behavior, "mainpb", &x, &y))
        return a_axisX ? screenCellOf(x, kScreenCellWidth) : screenCellOf(y, kScreenCellHeight);
    gmTableObject* config = tableMember(machine, behavior, "configureData");
    if (!config) return 0;
    return a_axisX ? screenCellOf(number(machine, config, "posX", 0.0f), kScreenCellWidth)
                   : screenCellOf(number(machine, config, "posY", 0.0f), kScreenCellHeight);
}

bool entityNoteCircle(gmMachine* a_machine, gmTableObject* a_table, float* a_x, float* a_y, float* a_radius) {
    if (!a_table) return false;
    const float entityRadius = number(a_machine, a_table, "radius", 0.45f);
    // pbnote is preferred over the primary body; the first of them that is a table settles the
    // circle.
    for (const char* name : {"pbnote", primaryBodyName(a_table, a_machine)}) {
        gmTableObject* body = tableMember(a_machine, a_table, name);
        if (!body) continue;
        *a_x = number(a_machine, body, "x", 0.0f);
        *a_y = number(a_machine, body, "y", 0.0f);
        // A body radius can widen the entity's radius but not narrow it: with 0.45 on the entity,
        // a body of 0.3 gives 0.45 and one of 0.8 gives 0.8.
        float radius = std::max(number(a_machine, body, "radius", entityRadius), entityRadius);
        if (isOfType(a_machine, a_table, "Trundel_EntityPacks_SwayingTree"))
            radius = std::max(radius, 0.5f * number(a_machine, a_table, "headWidth", 0.0f));
        *a_radius = radius;
        return true;
    }
    gmTableObject* config = tableMember(a_machine, a_table, "configureData");
    // Without a body or a numeric posX there is no circle, and the outputs are left untouched.
    if (!config || !member(a_machine, config, "posX").isNumber()) return false;
    *a_x = number(a_machine, config, "posX", 0.0f);
    *a_y = number(a_machine, config, "posY", 0.0f);
    *a_radius = entityRadius;
    return true;
}

EntitySelectionTint entitySelectionColour(gmMachine* a_machine, gmTableObject* a_table) {
    EntitySelectionTint tint;
    const WorldNames& names = worldModel(a_machine).names(a_machine);
    // Every drawn entity asks, just after the draw pass built its record.
    const EntityFrameRecord* record = worldModel(a_machine).frameCache().lastFor(a_table);
    // The frame record, when there is one, saves resolving the Entity; without it the flag is read
    // from the table.
    const bool selected = record ? record->info.selected : flagOf(entityOf(names, a_table), names.hostSelection);
    if (!selected) return tint;
    tint.enabled = true;
    gmTableObject* globals = a_machine->getGlobals();
    const bool pulse = hostFlag(a_machine, globals, "__qb_selectionPulseEnabled", false);
    // Starts as opaque white for the lookup to overwrite; only the first three values are used, as
    // the alpha is set separately below.
    float rgba[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    hostContext(a_machine).services().graphics->lookupSchemeColour(pulse ? "edit_selected" : "screenClear",
                                                                   rgba);
    tint.colour[0] = rgba[0];
    tint.colour[1] = rgba[1];
    tint.colour[2] = rgba[2];
    // The pulse fades as the phase grows: phase 0 gives 0.35, the default 0.35 gives 0.65 * 0.35 =
    // 0.2275, and 1 gives 0. Without the pulse the alpha is fixed at 0.5.
    tint.colour[3] = pulse ? (1.0f - number(a_machine, globals, "__qb_selectionPhase", 0.35f)) * 0.35f : 0.5f;
    tint.amount = number(a_machine, globals, "__qb_selectionAlpha", 1.0f);
    return tint;
}

// Adds to the look direction the body's turn relative to its run direction. The last usable
// direction is kept in _hostEyeX and _hostEyeY, so the eyes hold their angle when input stops;
// before any input it is (1, 0), angle 0.
float playerEyeAngle(gmMachine* a_machine, gmTableObject* a_table) {
    if (!a_table) return 0.0f;
    const bool sticky = hostFlag(a_machine, a_table, "stickyOn", true);
    float eyeX = number(a_machine, a_table, "_hostEyeX", 1.0f),
          eyeY = number(a_machine, a_table, "_hostEyeY", 0.0f);
    if (sticky && number(a_machine, a_table, "dirPerc", 0.0f) > 0.0f) {
        gmTableObject* dir = tableMember(a_machine, a_table, "logicalDir");
        const gmVariable dx = member(a_machine, dir, "x"), dy = member(a_machine, dir, "y");
        if (dx.isNumber() && dy.isNumber()) {
            const float length = std::hypot(dx.getFloatOrInt(), dy.getFloatOrInt());
            // A zero direction would divide by zero, so the stored one stays in use. Otherwise (3,
            // 4) is stored as (0.6, 0.8).
            if (length > 0.0f) {
                eyeX = dx.getFloatOrInt() / length;
                eyeY = dy.getFloatOrInt() / length;
                a_table->setByString(a_machine, "_hostEyeX", gmVariable::makeFloat(eyeX));
                a_table->setByString(a_machine, "_hostEyeY", gmVariable::makeFloat(eyeY));
            }
        }
    }
    const float look = std::atan2(eyeY, eyeX);
    float run = 0.0f;
    gmTableObject* onRun = tableMember(a_machine, a_table, "mainpbDirOnRun");
    // Without a numeric x the run direction counts as angle 0.
    if (onRun && member(a_machine, onRun, "x").isNumber())
        run = std::atan2(number(a_machine, onRun, "y", 0.0f), number(a_machine, onRun, "x", 0.0f));
    const float body = number(a_machine, tableMember(a_machine, a_table, "mainpb"), "ang", 0.0f);
    const float d = wrapAngle(body - run);
    if (!sticky) return look + d;
    // runPerc scales the turn: 0 leaves the look direction alone, 0.5 adds the turn once, and 1
    // adds it twice. d is already wrapped, so wrapping it again does not change it.
    return look + wrapAngle(d) * 2.0f * number(a_machine, a_table, "runPerc", 0.0f);
}
