/*
 * Connects the main loop and the direct level start to the running host. The methods are thin:
 * they take the machine, window, input state, process stack or a service out of HostContext and
 * pass the call on, so the loop never touches HostContext itself. Nothing read from the context is
 * cached here, so a change made by a script or an event shows at the next call. A few methods add
 * rules of their own, such as which process counts as paused and when a game callback may run.
 */
#include "app/loop_host.h"

#include "app/process_stack.h"
#include "app/script/method_binders.h"
#include "app/camera_follow.h"
#include "app/host_context.h"
#include "app/input/debug_keys.h"
#include "app/input/event_pump.h"
#include "app/input/input_state.h"
#include "app/script/call_helpers.h"
#include "app/script/logging.h"
#include "app/startup_screens.h"
#include "app/window.h"
#include "platform/sdl/sdl3_time.h"
#include "script/machine.h"

// Nanoseconds since SDL was initialised; the loop uses only differences and deadlines built on
// this value.
uint64_t SdlLoopClock::nowNs() {
    return sdl3::SDL_GetTicksNS();
}

void SdlLoopClock::delayNs(uint64_t a_ns) {
    sdl3::SDL_DelayNS(a_ns);
}

// The leading :: here and in the methods below reaches the free function of the same name; without
// it, lookup would stop at the member.
void HostLoopSeam::fitViewport() {
    ::fitViewport(m_context.window(), m_context.displaySettings(), *m_context.services().graphics);
}

void HostLoopSeam::pumpEvents(const gmVariable& a_current, bool& a_quitEvent) {
    ::pumpEvents(m_context, a_current, a_quitEvent);
}

void HostLoopSeam::controllerUpkeep() {
    ::controllerUpkeep(m_context);
}

bool HostLoopSeam::acceptPressed() {
    return isInputPressed(m_context, "JOYSTICK0_ACCEPT") || isInputPressed(m_context, "KEYBOARD_X");
}

bool HostLoopSeam::textEntryActive() {
    return m_context.input().textEntry.active;
}

void HostLoopSeam::drawTextEntryOverlay() {
    m_context.services().graphics->drawTextEntryOverlay(m_context.machine(), m_context.input().textEntry);
}

bool HostLoopSeam::checkWorldFrozen() {
    return ::checkWorldFrozen(m_context);
}

void HostLoopSeam::browserCell(int* a_x, int* a_y) {
    *a_x = m_context.input().browser.browsedX;
    *a_y = m_context.input().browser.browsedY;
}

void HostLoopSeam::pumpOnlineResponses() {
    m_context.services().online->pumpOnlineResponses(m_context.machine());
}

void HostLoopSeam::stepPhysics(float a_ms) {
    m_context.services().physicsHost->stepPhysics(m_context.machine(), a_ms, false);
}

void HostLoopSeam::sendEntitySeparateEvents() {
    m_context.services().physicsHost->sendEntitySeparateEvents(m_context.machine());
}

void HostLoopSeam::sendEntityCollideEvents() {
    m_context.services().physicsHost->sendEntityCollideEvents(m_context.machine());
}

void HostLoopSeam::box2dStepCounters(unsigned long long* a_native, unsigned long long* a_fallback) {
    m_context.services().physicsHost->stepCounters(a_native, a_fallback);
}

// Separate from the quitEvent of pumpEvents: this one leaves the loop through its summary, the
// other returns at once.
bool HostLoopSeam::quitRequested() {
    return m_context.window().quitRequest;
}

void HostLoopSeam::drawableSize(int* a_width, int* a_height) {
    *a_width = m_context.window().drawableWidth;
    *a_height = m_context.window().drawableHeight;
}

// The request stays set until clearScreenshotRequest, so one made during a step that is not drawn
// waits for the next drawn one.
bool HostLoopSeam::screenshotRequested() {
    return m_context.gameSystem().screenshotRequested;
}

void HostLoopSeam::clearScreenshotRequest() {
    m_context.gameSystem().screenshotRequested = false;
}

bool HostLoopSeam::loadingFlag() {
    return m_context.gameSystem().loading;
}

float HostLoopSeam::simulationSpeed() {
    return m_context.gameSystem().simulationSpeed;
}

// Counts steps in which the world is frozen or paused as well, unlike the game clock below.
void HostLoopSeam::advanceTick() {
    ++m_context.gameSystem().tick;
}

void HostLoopSeam::advanceGameClock(double a_ms) {
    m_context.gameSystem().playTimerMs += a_ms;
}

int HostLoopSeam::findPausingProcess() {
    return m_context.services().entities->findPausingProcess(m_context.machine());
}

// Holds for processes below the pausing one. With the pausing process at index 2, indexes 0 and 1
// are paused while 2 and above run on. A value without a table counts as index -1 and so is paused
// whenever a process pauses.
bool HostLoopSeam::pausedFor(const gmVariable& a_process) {
    const int pausing = findPausingProcess();
    if (pausing < 0) return false;
    gmTableObject* table = a_process.getTableObject();
    const int index = table ? m_context.processes().stack.indexOf(table) : -1;
    return index < pausing;
}

// An empty stack gives null, and the loop then falls back to the active process.
gmVariable HostLoopSeam::processStackBottom() {
    const ProcessStack& stack = m_context.processes().stack;
    return stack.empty() ? gmVariable() : stack.entries().front();
}

int HostLoopSeam::processStackSize() {
    return m_context.processes().stack.size();
}

int HostLoopSeam::processDrawLayer() {
    return m_context.processes().processDrawLayer;
}

void HostLoopSeam::setProcessDrawLayer(int a_layer) {
    m_context.processes().processDrawLayer = a_layer;
}

// The loop calls the current process itself and passes it as the excluded one, so that it does not
// run a phase twice. A null table is passed on as a null value.
void HostLoopSeam::runProcessPhase(const char* a_phase, gmTableObject* a_excluded, const gmVariable* a_args,
                                   int a_argCount) {
    ::runProcessPhase(m_context.machine(), a_excluded ? gmVariable(a_excluded) : gmVariable(), a_phase, a_args,
                      a_argCount);
}

void HostLoopSeam::updateEntities(const gmVariable& a_current, const char* a_phase, float a_ms) {
    const gmVariable step = gmVariable::makeFloat(a_ms);
    ::updateEntities(m_context.machine(), a_current, a_phase, &step, 1);
}

void HostLoopSeam::purgeTerminatedProcesses() {
    m_context.services().entities->purgeTerminatedProcesses(m_context.machine());
}

void HostLoopSeam::flushEntities() {
    m_context.services().entities->flushEntities(m_context.machine());
}

void HostLoopSeam::updateGameProcessLinks(const gmVariable& a_current) {
    m_context.services().entities->updateGameProcessLinks(m_context.machine(), a_current);
}

void HostLoopSeam::prepareLoadingScreen(gmTableObject* a_loadingScreen) {
    m_context.services().entities->prepareLoadingScreen(m_context.machine(), a_loadingScreen);
}

void HostLoopSeam::updateLoadingAccept(const gmVariable& a_current) {
    m_context.services().entities->updateLoadingAccept(m_context.machine(), a_current);
}

void HostLoopSeam::logLevelEntities(const gmVariable& a_current) {
    m_context.services().entities->logLevelEntities(m_context.machine(), a_current);
}

void HostLoopSeam::updatePlayerSpawnReveal() {
    m_context.services().entities->updatePlayerSpawnReveal(m_context.machine());
}

// Optional on two levels: nothing runs unless the script global __qb_gameCallbacks is true, and a
// callback that is not defined is skipped without an error. A failing callback prints its script
// errors and the frame goes on.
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

// The level is found from the bottom of the stack. Without one, pausedFor gets null and reports
// paused whenever some process pauses.
void HostLoopSeam::updateCameraFollow(float a_ms) {
    gmMachine* machine = m_context.machine();
    gmTableObject* level = levelProcess(machine, processStackBottom());
    ::updateCameraFollow(machine, level, pausedFor(level ? gmVariable(level) : gmVariable()),
                         m_context.services().graphics->view(), a_ms);
}

void HostLoopSeam::updateSelectionPulse(float a_ms) {
    ::updateSelectionPulse(m_context.machine(), a_ms);
}

void HostLoopSeam::refreshEntityDrawLists(const gmVariable& a_current) {
    gmMachine* machine = m_context.machine();
    ::refreshEntityDrawLists(machine, a_current, levelProcess(machine, processStackBottom()));
}

void HostLoopSeam::runLevelHooks(const gmVariable& a_current) {
    ::runLevelHooks(m_context.machine(), a_current, m_context.services().graphics->view());
}

void HostLoopSeam::drawStartupScreen(int a_screenIndex) {
    ::drawStartupScreen(m_context.machine(), a_screenIndex, *m_context.services().graphics);
}

void HostLevelStartHooks::bindProcessMethods(gmTableObject* a_table) {
    ::bindProcessMethods(m_context.machine(), gmVariable(a_table));
}

// Publishing comes last, so that scripts see the new one-entry stack and not the one being
// cleared.
void HostLevelStartHooks::installOnlyProcess(gmTableObject* a_process) {
    ProcessStack& stack = m_context.processes().stack;
    stack.clear();
    stack.push(gmVariable(a_process));
    m_context.services().entities->publishProcessStack(m_context.machine());
}

void HostLevelStartHooks::startProcess(const char* a_name) {
    ::startProcess(m_context.machine(), a_name, false);
}

void HostLevelStartHooks::ensureGroundScratchTables() {
    m_context.services().graphics->ensureGroundScratchTables(m_context.machine());
}
