#include "app/loop_host.h"

#include "app/camera_follow.h"
#include "app/host_context.h"
#include "app/script/call_helpers.h"
#include "app/script/logging.h"
#include "app/startup_screens.h"
#include "app/window.h"
#include "platform/sdl/sdl3_events.h"
#include "platform/sdl/sdl3_time.h"
#include "script/machine.h"

uint64_t SdlLoopClock::nowNs() {
    return sdl3::SDL_GetTicksNS();
}

void SdlLoopClock::delayNs(uint64_t a_ns) {
    sdl3::SDL_DelayNS(a_ns);
}

void HostLoopSeam::fitViewport() {
    ::fitViewport(m_context.window(), m_context.displaySettings(), *m_context.services().graphics);
}

void HostLoopSeam::pumpEvents(const gmVariable&, bool& a_quitEvent) {
    // Only the quit event is dispatched until the input mapping exists; every other event is
    // drained so the queue never fills.
    sdl3::SDL_Event event;
    while (sdl3::SDL_PollEvent(&event)) {
        if (event.type == sdl3::SDL_EVENT_QUIT) a_quitEvent = true;
    }
}

bool HostLoopSeam::quitRequested() {
    return m_context.window().quitRequest;
}

void HostLoopSeam::drawableSize(int* a_width, int* a_height) {
    *a_width = m_context.window().drawableWidth;
    *a_height = m_context.window().drawableHeight;
}

void HostLoopSeam::callGameCallback(const char* a_name, const gmVariable* a_args, int a_argCount) {
    gmMachine* machine = m_context.machine();
    gmTableObject* globals = machine->getGlobals();
    const gmVariable flag = globals->getByString(machine, "__qb_gameCallbacks");
    if (!numberIsTrue(flag)) return;
    gmFunctionObject* function = globals->getByString(machine, a_name).getFunctionObject();
    if (!function) return;
    const int status = callScriptFunction(machine, function, gmVariable(), a_args, a_argCount);
    if (status == CALL_EXCEPTION || status == CALL_FAILED) printScriptErrors(machine);
}

void HostLoopSeam::updateCameraFollow(float a_ms) {
    gmMachine* machine = m_context.machine();
    gmTableObject* level = levelProcess(machine, processStackBottom());
    ::updateCameraFollow(machine, level, pausedFor(level ? gmVariable(level) : gmVariable()),
                         m_context.services().graphics->view(), a_ms);
}

void HostLoopSeam::updateSelectionPulse(float a_ms) {
    ::updateSelectionPulse(m_context.machine(), a_ms);
}

void HostLoopSeam::refreshEntityDrawLists(const gmVariable&) {
    // The entity draw pass needs the entity model's frame records and configure calls.
}

void HostLoopSeam::runLevelHooks(const gmVariable& a_current) {
    ::runLevelHooks(m_context.machine(), a_current, m_context.services().graphics->view());
}

void HostLoopSeam::drawStartupScreen(int a_screenIndex) {
    ::drawStartupScreen(m_context.machine(), a_screenIndex, *m_context.services().graphics);
}

void HostLevelStartHooks::bindProcessMethods(gmTableObject*) {
    // The process method set is bound here once the process model offers it.
}

void HostLevelStartHooks::installOnlyProcess(gmTableObject* a_process) {
    // Until the process stack exists, the published stack holds the one process.
    gmMachine* machine = m_context.machine();
    gmCollectionGuard hold(machine);
    gmTableObject* stack = machine->allocTableObject();
    stack->set(machine, 0, gmVariable(a_process));
    machine->getGlobals()->setByString(machine, "__qb_processStack", gmVariable(stack));
}

void HostLevelStartHooks::startProcess(const char*) {
    // Processes are started by name once the process model offers it.
}

void HostLevelStartHooks::ensureGroundScratchTables() {
    m_context.services().graphics->ensureGroundScratchTables(m_context.machine());
}
