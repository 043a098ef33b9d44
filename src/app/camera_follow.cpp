#include "app/camera_follow.h"

#include <algorithm>
#include <cmath>

#include "app/script/call_helpers.h"
#include "app/script/logging.h"
#include "script/machine.h"
#include "services/graphics_service.h"

namespace {

// An int as it is, a float truncated toward zero, anything else 0.
int intField(gmMachine* machine, gmTableObject* table, const char* name) {
    const gmVariable value = table->getByString(machine, name);
    if (value.isInt()) return value.getInt();
    if (value.isFloat()) return static_cast<int>(value.getFloat());
    return 0;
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

void updateCameraFollow(gmMachine* a_machine, gmTableObject* a_level, bool a_paused,
                        GraphicsViewState& a_view, float a_stepMs) {
    if (!a_level) return;
    gmTableObject* player = a_level->getByString(a_machine, "player").getTableObject();
    if (!player) return;
    gmTableObject* behavior = player->getByString(a_machine, "_hostBehavior").getTableObject();
    if (!behavior) behavior = player;

    gmVariable wizard;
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
    if (!a_paused) callPostUpdate(a_machine, a_level, a_stepMs);
    a_view.cameraX =
        static_cast<float>(intField(a_machine, a_level, "currentScreenX")) * kScreenWidth + 19.51825f;
    a_view.cameraY =
        static_cast<float>(intField(a_machine, a_level, "currentScreenY")) * kScreenHeight + 10.979015f;
}

void updateSelectionPulse(gmMachine* a_machine, float a_stepMs) {
    gmTableObject* globals = a_machine->getGlobals();
    const float phase = numberOr(globals->getByString(a_machine, "__qb_selectionPhase"), 0.0f);
    const float direction = numberOr(globals->getByString(a_machine, "__qb_selectionDirection"), 1.0f);
    if (numberOr(globals->getByString(a_machine, "__qb_selectionPulseEnabled"), 0.0f) == 0.0f) return;
    float rate = numberOr(globals->getByString(a_machine, "__qb_selectionPulseRate"), 700.0f);
    if (rate <= 0.0f) rate = 1.0f;
    const float t = std::clamp((2.0f * a_stepMs) / rate, 0.0f, 1.0f);
    const float q = direction * t + phase;
    float newPhase = q, newDirection = direction;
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
