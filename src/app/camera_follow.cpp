/*
 * Runs the level's per-step view work: finding the level's script table, steering the camera to
 * the player's screen, advancing the selection pulse and drawing the entities. Much of the state
 * passes through script members: updateCameraFollow writes targetScreen, the script's postUpdate
 * runs, and currentScreenX and currentScreenY are then read back for the view.
 * refreshEntityDrawLists picks entities by those same two members. Script calls may change them,
 * so the draw pass reads them again as it goes.
 */
#include "app/camera_follow.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/host_context.h"
#include "app/process_stack.h"
#include "app/script/call_helpers.h"
#include "app/script/logging.h"
#include "script/machine.h"
#include "script/pin_guard.h"
#include "services/graphics_service.h"

namespace {

// An int as it is, a float truncated toward zero, anything else 0.
int intValue(const gmVariable& value) {
    if (value.isInt()) return value.getInt();
    if (value.isFloat()) return static_cast<int>(value.getFloat());
    return 0;
}

int intField(gmMachine* machine, gmTableObject* table, const char* name) {
    return intValue(table->getByString(machine, name));
}

float numberOr(const gmVariable& value, float fallback) {
    if (value.isInt()) return static_cast<float>(value.getInt());
    if (value.isFloat()) return value.getFloat();
    return fallback;
}

void callPostUpdate(gmMachine* machine, gmTableObject* level, float stepMs) {
    const gmVariable arg = gmVariable::makeFloat(stepMs);
    const int status = callScriptMethod(machine, gmVariable(level), "postUpdate", &arg, 1);
    if (status == CALL_EXCEPTION || status == CALL_FAILED) printScriptErrors(machine);
}

}  // namespace

gmTableObject* levelProcess(gmMachine* a_machine, const gmVariable& a_stackBottom) {
    if (gmTableObject* bottom = a_stackBottom.getTableObject()) return bottom;
    return a_machine->getGlobals()->getByString(a_machine, "__qb_active").getTableObject();
}

// Without a level, a player or a body table the step ends early: no postUpdate runs and the view
// keeps its last camera position. While paused, the targets and the view are still updated and
// only postUpdate is left out.
void updateCameraFollow(gmMachine* a_machine, gmTableObject* a_level, bool a_paused,
                        GraphicsViewState& a_view, float a_stepMs) {
    if (!a_level) return;
    gmTableObject* player = a_level->getByString(a_machine, "player").getTableObject();
    if (!player) return;
    gmTableObject* behavior = player->getByString(a_machine, "_hostBehavior").getTableObject();
    if (!behavior) behavior = player;

    gmVariable wizard;
    // The result counts only when the call finished, so the status is tested first; a failed call
    // or a non-int result means no wizard.
    const bool isWizard =
        callScriptMethod(a_machine, gmVariable(behavior), "isWizard", nullptr, 0, &wizard) == CALL_FINISHED &&
        wizard.isInt() && wizard.getInt() != 0;
    if (isWizard) {
        if (!a_paused) callPostUpdate(a_machine, a_level, a_stepMs);
        return;
    }

    gmTableObject* body = behavior->getByString(a_machine, "mainpb").getTableObject();
    if (!body) return;
    const float x = numberOr(body->getByString(a_machine, "x"), 0.0f);
    const float y = numberOr(body->getByString(a_machine, "y"), 0.0f);
    // floor rather than a bare cast keeps negative positions off screen 0: x = 100 gives 2.56 and
    // screen 2, while x = -5 gives -0.13 and screen -1, where a cast would give 0.
    const int screenX = static_cast<int>(std::floor(x / kScreenWidth));
    const int screenY = static_cast<int>(std::floor(y / kScreenHeight));
    if (gmTableObject* camera = a_level->getByString(a_machine, "camera").getTableObject()) {
        if (gmTableObject* axis = camera->getByString(a_machine, "axis").getTableObject()) {
            if (gmTableObject* ax = axis->get(0).getTableObject())
                ax->setByString(a_machine, "targetScreen", gmVariable::makeInt(screenX));
            if (gmTableObject* ay = axis->get(1).getTableObject())
                ay->setByString(a_machine, "targetScreen", gmVariable::makeInt(screenY));
        }
    }
    // Must stand after the targets are set and before the current screen is read, so a screen
    // change made by postUpdate reaches the view in the same step.
    if (!a_paused) callPostUpdate(a_machine, a_level, a_stepMs);
    // The added constants are half of kScreenWidth and kScreenHeight, which puts the camera in the
    // middle of the screen: column 2 gives 78.073 + 19.51825 = 97.59125. They must change together
    // with those sizes.
    a_view.cameraX =
        static_cast<float>(intField(a_machine, a_level, "currentScreenX")) * kScreenWidth + 19.51825f;
    a_view.cameraY =
        static_cast<float>(intField(a_machine, a_level, "currentScreenY")) * kScreenHeight + 10.979015f;
}

// A swing from 0 to 1 and back takes about the rate in milliseconds, since a step moves the phase
// by twice its share of the rate: 16.67 ms at the default 700 gives t = 0.0476.
void updateSelectionPulse(gmMachine* a_machine, float a_stepMs) {
    gmTableObject* globals = a_machine->getGlobals();
    const float phase = numberOr(globals->getByString(a_machine, "__qb_selectionPhase"), 0.0f);
    const float direction = numberOr(globals->getByString(a_machine, "__qb_selectionDirection"), 1.0f);
    // Switched off, the pulse returns before the writes, so phase and direction keep their values
    // and go on from there later.
    if (numberOr(globals->getByString(a_machine, "__qb_selectionPulseEnabled"), 0.0f) == 0.0f) return;
    float rate = numberOr(globals->getByString(a_machine, "__qb_selectionPulseRate"), 700.0f);
    if (rate <= 0.0f) rate = 1.0f;
    // At most 1, so for a phase within 0 to 1 a single reflection is enough to bring q back into
    // that range.
    const float t = std::clamp((2.0f * a_stepMs) / rate, 0.0f, 1.0f);
    const float q = direction * t + phase;
    float newPhase = q, newDirection = direction;
    // Overshoot is folded back rather than cut off: q = 1.02 becomes 0.98 heading down, and q =
    // -0.02 becomes 0.02 heading up.
    if (q >= 1.0f) {
        newPhase = 2.0f - q;
        newDirection = -1.0f;
    } else if (q <= 0.0f) {
        newPhase = -q;
        newDirection = 1.0f;
    }
    globals->setByString(a_machine, "__qb_selectionPhase", gmVariable::makeFloat(newPhase));
    globals->setByString(a_machine, "__qb_selectionDirection", gmVariable::makeFloat(newDirection));
}

void refreshEntityDrawLists(gmMachine* a_machine, const gmVariable& a_process, gmTableObject* a_level) {
    gmTableObject* process = a_process.getTableObject();
    if (!process) return;
    const gmVariable startLevel = process->getByString(a_machine, "startLevel");
    if (!startLevel.isNumber() || startLevel.getFloatOrInt() == 0.0f) return;
    gmTableObject* all = a_machine->getGlobals()->getByString(a_machine, "__qb_all").getTableObject();
    if (!all) return;
    // A draw may flush, replacing the list being walked.
    ScriptScopePin holdAll(a_machine, all);
    HostContext& host = hostContext(a_machine);
    const HostServices& services = host.services();
    GraphicsViewState& view = services.graphics->view();
    // Entity draws use the camera view, whatever the processes set.
    struct FixedViewRestore {
        GraphicsViewState& view;
        bool saved;
        // Runs on every way out of the function, so the earlier fixedView setting comes back after
        // the pass.
        ~FixedViewRestore() { view.fixedView = saved; }
    } restore{view, view.fixedView};
    view.fixedView = false;

    const gmVariable levelName = process->getByString(a_machine, "levelName");
    const bool tutorialLevel =
        levelName.isString() && std::strcmp(levelName.getCString(), "campaignTutorial") == 0;
    // Taken once, so entries that scripts append during the pass are not visited by it.
    const int count = all->count();
    services.physicsHost->refreshEntityStates(a_machine);
    int sx = 0, sy = 0;
    // Read again after every script call, so the names are interned once for the pass.
    const gmVariable screenXName(a_machine->allocPermanentString("currentScreenX"));
    const gmVariable screenYName(a_machine->allocPermanentString("currentScreenY"));
    auto readScreen = [&] {
        sx = a_level ? intValue(a_level->get(screenXName)) : 0;
        sy = a_level ? intValue(a_level->get(screenYName)) : 0;
    };
    readScreen();
    // Counted by the level's entity summary; none before it is written.
    const int tutorialMessages = services.entities->tutorialMessageCount();
    const gmVariable drawName(a_machine->allocPermanentString("draw"));
    const gmVariable drawStaticName(a_machine->allocPermanentString("drawStatic"));
    // What the pass and the draw read of every entry: the methods, the links member reads
    // follow, the pack test and the draw lists.
    const char* const kAheadNames[] = {"_hostBehavior", "__behavior", "_hostProc", "configureData",
                                       "drawList",      "drawListIdle", "drawListPulse", "Entity"};
    constexpr int kAheadKeys = 2 + static_cast<int>(sizeof kAheadNames / sizeof kAheadNames[0]);
    // The two draw methods must stay in front, because the loop hands only the first two keys to
    // members.prefetch. The other names follow from slot 2, which holds kAheadNames[0].
    gmVariable ahead[kAheadKeys] = {drawName, drawStaticName};
    for (int k = 2; k < kAheadKeys; ++k) ahead[k] = gmVariable(a_machine->allocPermanentString(kAheadNames[k - 2]));
    MethodMembersAhead members;
    for (int i = 0; i < count; ++i) {
        prefetchEntitiesAhead(all, i, ahead, kAheadKeys);
        members.prefetch(all, i, ahead, 2);
        gmVariable entry;
        if (!services.physicsHost->entityAt(a_machine, all, i, &entry)) continue;
        gmTableObject* entity = entry.getTableObject();
        if (services.physicsHost->entityStateAt(i, entity) == ENTITY_STATE_DISABLED) continue;
        EntityFrameInfo info = services.entities->buildEntityFrameInfo(a_machine, i, entity);
        if (!info.active) continue;
        // The info and the screen were read before configuring and may be out of date, so both are
        // taken again; an entity still without a proc is left out.
        if (!info.configured) {
            services.entities->configureEntity(a_machine, entity);
            readScreen();
            info = services.entities->buildEntityFrameInfo(a_machine, i, entity);
            if (!info.proc) continue;
        }
        if (info.tutorialGraphics && tutorialLevel && tutorialMessages > 0) continue;
        // Only an entity with a mainpb table is tested against the screen; one without it passes
        // this check.
        if (info.mainpb.isTable() && !services.entities->entityIsOnScreen(a_machine, entity, sx, sy))
            continue;
        if (info.tutorialMessage) {
            services.entities->constructEntity(a_machine, entity);
            readScreen();
            info = services.entities->buildEntityFrameInfo(a_machine, i, entity);
        }
        // No script draw method runs for these entities; with idle animation data, the graphics
        // service draws the animation instead.
        if (info.sauceBase || (!info.hasDraw && !info.hasDrawStatic)) {
            if (info.hasIdleAnimData) {
                services.graphics->drawEntityAnimation(a_machine, entity);
                services.graphics->configureEntityDrawLists(a_machine, entity);
            }
            continue;
        }
        const gmVariable& method = info.hasDraw ? drawName : drawStaticName;
        // With drawStatic alone, the retained list is cleared before the method runs; an index
        // that is not an int falls back to 0.
        if (!info.hasDraw) {
            if (gmTableObject* list = entity->getByString(a_machine, "drawList").getTableObject()) {
                const gmVariable index = list->getByString(a_machine, "_hostListIdx");
                services.graphics->clearDrawListRetained(index.isInt() ? index.getInt() : 0);
            }
        }
        // Marked before the call, so the draw method finds the flag set on each pass.
        if (info.invaderPlatform)
            entity->setByString(a_machine, "entitybase_drawListIsDirty", gmVariable::makeInt(1));
        const int status = callScriptMethod(a_machine, entry, method, nullptr, 0);
        if (status == CALL_EXCEPTION || status == CALL_FAILED) printScriptErrors(a_machine);
        services.entities->liftPackAnimationsToFront(a_machine, entity);
        services.graphics->configureEntityDrawLists(a_machine, entity);
        // The draw may have switched the level's screen, and the next entity is tested against the
        // new one.
        readScreen();
    }
}
