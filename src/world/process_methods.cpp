// The natives of the Process method set that are the entity model's: termination, input focus,
// the pause mark, enabling, screens and cells, description bits, draw lists and the ground count
// of the ground process. Integers from script reals go through the guarded truncation.
#include <cmath>
#include <vector>

#include "app/host_context.h"
#include "app/script/call_helpers.h"
#include "app/script/logging.h"
#include "script/host_params.h"
#include "script/machine.h"
#include "script/table.h"
#include "script/thread.h"
#include "world/entity_records.h"
#include "world/entity_screens.h"
#include "world/process_services.h"
#include "world/random.h"
#include "world/world_model.h"
#include "world/world_natives.h"

namespace {

// The ground process's screen rectangle factors; close to, but not, the reciprocals of a screen.
constexpr float kGroundCellX = 0.025614753f;
// Dividing a cell index by these factors gives the cell's edge, so one cell is about 39.04 wide
// and 21.96 high.
constexpr float kGroundCellY = 0.045537338f;

// Null when the native runs on something other than a table, so callers must test the result
// before using it.
gmTableObject* thisTable(gmThread* a_thread) {
    return a_thread->getThis()->getTableObject();
}

const WorldNames& namesOf(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    return worldModel(machine).names(machine);
}

// __behavior when a table, else the table itself.
gmTableObject* ownBehavior(gmThread* a_thread, gmTableObject* a_table) {
    gmTableObject* behavior = a_table->get(namesOf(a_thread).behavior).getTableObject();
    return behavior ? behavior : a_table;
}

// Ints pass unchanged and floats are truncated; null, strings and tables give the fallback.
int intOf(const gmVariable& a_value, int a_otherwise) {
    if (a_value.isInt()) return a_value.getInt();
    if (a_value.isFloat()) return guardedTruncate(a_value.getFloat());
    return a_otherwise;
}

// An int member as stored, 1 or 0 for a float, else 0.
int storedFlag(const gmVariable& a_value) {
    // The int is not reduced to 0 or 1: a stored 5 answers 5, while a stored 0.5 answers 1.
    if (a_value.isInt()) return a_value.getInt();
    if (a_value.isFloat()) return a_value.getFloat() == 0.0f ? 0 : 1;
    return 0;
}

// Written as a negated comparison, so a NaN counts as true. Values that are not numbers take the
// fallback.
bool truthOf(const gmVariable& a_value, bool a_otherwise) {
    if (a_value.isInt()) return a_value.getInt() != 0;
    if (a_value.isFloat()) return !(a_value.getFloat() == 0.0f);
    return a_otherwise;
}

int setupDrawList(gmThread* a_thread) {
    a_thread->push(
        hostContext(a_thread->getMachine()).services().graphics->newScriptDrawList(a_thread->getMachine()));
    return GM_OK;
}

int setupStaticDrawList(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    a_thread->push(hostContext(machine).services().graphics->newStaticScriptDrawList(machine));
    return GM_OK;
}

// Only raises the flag on the behaviour. purgeTerminatedProcesses() takes flagged processes off
// the stack later, so the calling script carries on after this returns.
int terminate(gmThread* a_thread) {
    gmTableObject* self = thisTable(a_thread);
    if (self)
        ownBehavior(a_thread, self)
            ->set(a_thread->getMachine(), namesOf(a_thread).hostTerminated, gmVariable::makeInt(1));
    return GM_OK;
}

// The number is kept as an int and not reduced to a flag, so 2 is stored as 2; an argument that is
// not a number stores 0.
int setIsStealsInputFocus(gmThread* a_thread) {
    gmTableObject* self = thisTable(a_thread);
    if (!self) return GM_OK;
    ownBehavior(a_thread, self)
        ->setByString(a_thread->getMachine(), "_hostStealsInputFocus",
                      gmVariable::makeInt(intOf(a_thread->paramVar(0), 0)));
    return GM_OK;
}

// An argument that is not a number counts as false and so asks for the mark to be cleared.
int setAsPauseProcess(gmThread* a_thread) {
    gmTableObject* self = thisTable(a_thread);
    if (!self) return GM_OK;
    gmMachine* machine = a_thread->getMachine();
    hostContext(machine).services().entities->markPauseProcess(machine, self,
                                                               truthOf(a_thread->paramVar(0), false));
    return GM_OK;
}

// Reads the flag from the table itself, without going through its behaviour; a call on something
// other than a table answers 0.
int isInited(gmThread* a_thread) {
    gmTableObject* self = thisTable(a_thread);
    a_thread->pushInt(self ? storedFlag(self->getByString(a_thread->getMachine(), "_hostInited")) : 0);
    return GM_OK;
}

int getScreenWidth(gmThread* a_thread) {
    a_thread->pushFloat(kScreenCellWidth);
    return GM_OK;
}

int getScreenHeight(gmThread* a_thread) {
    a_thread->pushFloat(kScreenCellHeight);
    return GM_OK;
}

// The cell counts go back as floats, like the screen sizes, so script arithmetic with them stays
// in reals.
int getNumCellsX(gmThread* a_thread) {
    a_thread->pushFloat(16.0f);
    return GM_OK;
}

int getNumCellsY(gmThread* a_thread) {
    a_thread->pushFloat(9.0f);
    return GM_OK;
}

// Shared by the X and Y getters, which differ only in the member name. A missing member reads as
// screen 0, and a float such as 2.7 as 2.
int currentScreen(gmThread* a_thread, const char* a_member) {
    gmTableObject* self = thisTable(a_thread);
    a_thread->pushInt(self ? intOf(self->getByString(a_thread->getMachine(), a_member), 0) : 0);
    return GM_OK;
}

int getCurrentScreenX(gmThread* a_thread) {
    return currentScreen(a_thread, "currentScreenX");
}
int getCurrentScreenY(gmThread* a_thread) {
    return currentScreen(a_thread, "currentScreenY");
}

// The value is converted before it is stored, so the member holds an int whatever the script
// passed, with 0 for an argument that is not a number.
int setCurrentScreen(gmThread* a_thread, const char* a_member) {
    gmTableObject* self = thisTable(a_thread);
    if (self)
        self->setByString(a_thread->getMachine(), a_member,
                          gmVariable::makeInt(intOf(a_thread->paramVar(0), 0)));
    return GM_OK;
}

int setCurrentScreenX(gmThread* a_thread) {
    return setCurrentScreen(a_thread, "currentScreenX");
}
int setCurrentScreenY(gmThread* a_thread) {
    return setCurrentScreen(a_thread, "currentScreenY");
}

// Through single precision, as the bits were always kept.
int descriptionBitsOf(const gmVariable& a_value) {
    // A float keeps 24 significant bits, so a wider mask can lose its low bits: 16777217 comes
    // back as 16777216.
    return a_value.isNumber() ? guardedTruncate(a_value.getFloatOrInt()) : 0;
}

int getDescriptionBits(gmThread* a_thread) {
    gmTableObject* self = thisTable(a_thread);
    a_thread->pushInt(self ? descriptionBitsOf(self->getByString(a_thread->getMachine(), "descriptionBits"))
                           : 0);
    return GM_OK;
}

int setDescriptionBits(gmThread* a_thread) {
    gmTableObject* self = thisTable(a_thread);
    if (!self) return GM_OK;
    const gmVariable value = a_thread->paramVar(0);
    // Rounding on the way in as well means the stored int equals what getDescriptionBits() returns
    // for it.
    const int bits = value.isNumber() ? descriptionBitsOf(value) : 0;
    self->setByString(a_thread->getMachine(), "descriptionBits", gmVariable::makeInt(bits));
    return GM_OK;
}

// An argument that is not a number counts as coordinate 0, so the screen getters below still
// answer with a cell.
float numberParam(gmThread* a_thread, int a_index) {
    const gmVariable value = a_thread->paramVar(a_index);
    return value.isNumber() ? value.getFloatOrInt() : 0.0f;
}

// Converts the coordinate passed in, not the process's own position; getCurrentScreenX() reads the
// stored screen instead.
int getScreenX(gmThread* a_thread) {
    a_thread->pushInt(screenCellOf(numberParam(a_thread, 0), kScreenCellWidth));
    return GM_OK;
}

int getScreenY(gmThread* a_thread) {
    a_thread->pushInt(screenCellOf(numberParam(a_thread, 0), kScreenCellHeight));
    return GM_OK;
}

// Falls back to the string "entity" when the name member is not a string, and also when there is
// no table, so the script receives a string in either case.
int getType(gmThread* a_thread) {
    gmTableObject* self = thisTable(a_thread);
    const gmVariable name = self ? self->get(namesOf(a_thread).name) : gmVariable();
    a_thread->push(name.isString() ? name : gmVariable(a_thread->getMachine()->allocStringObject("entity")));
    return GM_OK;
}

// Switches a process and its entity together. The flag is kept on several tables, so the entity is
// resolved and the old state read before anything is written.
int setIsEnabled(gmThread* a_thread) {
    gmTableObject* self = thisTable(a_thread);
    if (!self) return GM_OK;
    gmMachine* machine = a_thread->getMachine();
    const WorldNames& names = namesOf(a_thread);
    gmTableObject* behavior = behaviorTableOf(names, self);
    // A call without arguments enables; an argument that is not a number disables.
    const bool on = a_thread->getNumParams() < 1 || truthOf(a_thread->param(0), false);
    gmTableObject* entity = behavior->get(names.entity).getTableObject();
    // A behaviour without an entity link but with a string hostEntType stands in as the entity
    // itself.
    if (!entity && behavior->get(names.hostEntType).isString()) entity = behavior;
    // Must be read before the writes below, or the comparison would never see a change. A missing
    // flag counts as enabled, so disabling for the first time still reaches the animations, while
    // repeating the same state does not.
    const bool current = flagOf(behaviorTableOf(names, entity ? entity : behavior), names.hostEnabled, true);
    if (current != on && entity)
        hostContext(machine).services().graphics->setEntityAnimationsActive(machine, entity, on);
    const gmVariable value = gmVariable::makeInt(on ? 1 : 0);
    // The flag goes to the behaviour, to its entity and to the behaviour's own behaviour table, so
    // that a reader starting from one of them finds the same state.
    behavior->set(machine, names.hostEnabled, value);
    if (entity) entity->set(machine, names.hostEnabled, value);
    behaviorTableOf(names, behavior)->set(machine, names.hostEnabled, value);
    return GM_OK;
}

// A missing flag answers 0 here, whereas setIsEnabled() takes it as enabled when it looks for a
// change.
int isEnabled(gmThread* a_thread) {
    gmTableObject* self = thisTable(a_thread);
    const WorldNames& names = namesOf(a_thread);
    a_thread->pushInt(self ? storedFlag(behaviorTableOf(names, self)->get(names.hostEnabled)) : 0);
    return GM_OK;
}

// With an argument this stores it as an int and pushes nothing; without one it answers the stored
// value as 0 or 1, so storing 5 reads back as 1.
int testfn(gmThread* a_thread) {
    gmTableObject* self = thisTable(a_thread);
    gmMachine* machine = a_thread->getMachine();
    if (a_thread->getNumParams() >= 1) {
        if (self)
            self->setByString(machine, "_hostTestFn", gmVariable::makeInt(intOf(a_thread->param(0), 0)));
        return GM_OK;
    }
    const gmVariable value = self ? self->getByString(machine, "_hostTestFn") : gmVariable();
    // Stays 1 when nothing, or something other than a number, is stored; only a stored zero turns
    // it to 0.
    int answer = 1;
    if (value.isInt()) answer = value.getInt() != 0 ? 1 : 0;
    if (value.isFloat() && value.getFloat() == 0.0f) answer = 0;
    a_thread->pushInt(answer);
    return GM_OK;
}

// Counts the distinct ground behaviours whose bounds touch screen cell (x, y), leaving out those
// that already carry all the selected description bits. The steps run from cheap to costly:
// rectangle query, duplicates, bounds, and only then the ground query.
int getGroundCountOnScreen(gmThread* a_thread) {
    if (a_thread->getNumParams() < 2) {
        gmLogOf(a_thread).logEntry("expecting %d param(s)", 2);
        return GM_EXCEPTION;
    }
    // Floats are refused here rather than truncated, unlike in the other natives.
    for (int i = 0; i < 2; ++i) {
        if (!a_thread->param(i).isInt()) {
            gmLogOf(a_thread).logEntry("expecting param %d as int", i);
            return GM_EXCEPTION;
        }
    }
    gmMachine* machine = a_thread->getMachine();
    const int x = a_thread->param(0).getInt(), y = a_thread->param(1).getInt();
    // Cell 0 spans 0 to about 39.04 horizontally and cell 1 goes on to about 78.08; the far edge
    // is the near edge of the next cell.
    const float x0 = static_cast<float>(x) / kGroundCellX, x1 = static_cast<float>(x + 1) / kGroundCellX;
    const float y0 = static_cast<float>(y) / kGroundCellY, y1 = static_cast<float>(y + 1) / kGroundCellY;
    std::vector<PhysicsHostService::RectCandidate> candidates;
    // A screen index far enough out gives a rectangle no grid can walk.
    if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1) ||
        !hostContext(machine).services().physicsHost->queryRect(machine, x0, y0, x1, y1, candidates)) {
        a_thread->pushInt(0);
        return GM_OK;
    }
    const gmVariable selectedValue =
        machine->getGlobals()->getByString(machine, "SELECTED_ENTITY_DESCRIPTION");
    // Zero, which also stands for a missing or non-numeric global, switches the description filter
    // off.
    const int selected = selectedValue.isNumber() ? intOf(selectedValue, 0) : 0;
    std::vector<gmTableObject*> seen;
    int counted = 0;
    for (const PhysicsHostService::RectCandidate& candidate : candidates) {
        gmTableObject* ground = candidate.entity;
        gmTableObject* behavior = behaviorOf(machine, ground);
        if (!behavior) continue;
        bool met = false;
        // Candidates sharing a behaviour count once. The behaviour is noted before the tests that
        // follow, so its first candidate settles the outcome and later ones are not looked at.
        for (gmTableObject* before : seen) met = met || before == behavior;
        if (met) continue;
        seen.push_back(behavior);
        if (!candidate.hasBounds) continue;
        // The bounds are turned into cell indices and compared inclusively: minX 30 and maxX 50
        // give cells 0 and 1, so the ground counts on both. Keeping the floors as doubles avoids
        // converting a huge bound to int.
        const double minCX = std::floor(candidate.minX * kGroundCellX),
                     maxCX = std::floor(candidate.maxX * kGroundCellX);
        const double minCY = std::floor(candidate.minY * kGroundCellY),
                     maxCY = std::floor(candidate.maxY * kGroundCellY);
        if (x < minCX || x > maxCX || y < minCY || y > maxCY) continue;
        bool isGroundEntity = false;
        const int status = queryEntityIsGround(machine, ground, &isGroundEntity);
        // A failed query is reported and costs only this candidate; the count goes on with the
        // rest.
        if (status == CALL_EXCEPTION || status == CALL_FAILED) {
            printScriptErrors(machine);
            continue;
        }
        // A call that has not finished gives no usable answer, so it counts as not ground.
        if (status != CALL_FINISHED || !isGroundEntity) continue;
        if (selected != 0) {
            // The entity's own bits come first; the behaviour's are used only when the entity has
            // no number there.
            gmVariable bits = ground->getByString(machine, "descriptionBits");
            if (!bits.isNumber()) bits = behavior->getByString(machine, "descriptionBits");
            const int d = bits.isNumber() ? intOf(bits, 0) : 0;
            // Skipped only when every selected bit is present: with 3 selected, 7 is skipped but 1
            // is still counted.
            if ((d & selected) == selected) continue;
        }
        ++counted;
    }
    a_thread->pushInt(counted);
    return GM_OK;
}

}  // namespace

// Gives the function behind a Process native id, or null for an id that is not handled here, so
// the caller has to check before binding it. A new native needs its case added here.
gmNativeFunction processNative(EntityNative a_which) {
    switch (a_which) {
        case EntityNative::procSetupDrawList:
            return setupDrawList;
        case EntityNative::procSetupStaticDrawList:
            return setupStaticDrawList;
        case EntityNative::procTerminate:
            return terminate;
        case EntityNative::procSetIsStealsInputFocus:
            return setIsStealsInputFocus;
        case EntityNative::procSetAsPauseProcess:
            return setAsPauseProcess;
        case EntityNative::procIsInited:
            return isInited;
        case EntityNative::procGetScreenWidth:
            return getScreenWidth;
        case EntityNative::procGetScreenHeight:
            return getScreenHeight;
        case EntityNative::procGetNumCellsX:
            return getNumCellsX;
        case EntityNative::procGetNumCellsY:
            return getNumCellsY;
        case EntityNative::procGetCurrentScreenX:
            return getCurrentScreenX;
        case EntityNative::procGetCurrentScreenY:
            return getCurrentScreenY;
        case EntityNative::procSetCurrentScreenX:
            return setCurrentScreenX;
        case EntityNative::procSetCurrentScreenY:
            return setCurrentScreenY;
        case EntityNative::procGetDescriptionBits:
            return getDescriptionBits;
        case EntityNative::procSetDescriptionBits:
            return setDescriptionBits;
        case EntityNative::procGetScreenX:
            return getScreenX;
        case EntityNative::procGetScreenY:
            return getScreenY;
        case EntityNative::procGetType:
            return getType;
        case EntityNative::procSetIsEnabled:
            return setIsEnabled;
        case EntityNative::procIsEnabled:
            return isEnabled;
        case EntityNative::procTestfn:
            return testfn;
        case EntityNative::procGetGroundCountOnScreen:
            return getGroundCountOnScreen;
        default:
            return nullptr;
    }
}
