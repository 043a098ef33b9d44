/*
 * Keeps the stack of running script processes, starts new ones and calls a named phase method on
 * each eligible process or level entity. A process enters through startProcess, which finds or
 * loads its script function, builds its table, stacks it and runs its constructor. An init phase
 * then has to mark it inited before runProcessPhase gives it other phases. The stack, the prebuilt
 * names, the draw layer and the profile live in the host's ProcessState, so attach must run before
 * phases use them. Scripts can change the stack or the entities during a call, so both passes
 * recheck state as they go.
 */
#include "app/process_stack.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "app/host_context.h"
#include "app/script/call_helpers.h"
#include "app/script/logging.h"
#include "app/script/method_binders.h"
#include "script/function_object.h"
#include "script/machine.h"
#include "script/native_methods.h"
#include "script/pin_guard.h"

// ---- The stack.

void ProcessState::attach(gmMachine* a_machine) {
    stack.attach(a_machine);
    auto name = [&](const char* a_text) { return gmVariable(a_machine->allocPermanentString(a_text)); };
    names.terminated = name("_hostTerminated");
    names.inited = name("_hostInited");
    names.enabled = name("_hostEnabled");
    names.stealsInputFocus = name("_hostStealsInputFocus");
    names.process = name("Process");
    // The order must match the Phase enumerators, because the passes index names.phases with the
    // enum value. Phase::other comes after these six and has no slot here.
    const char* const phases[] = {"init", "update", "postUpdate", "preDraw", "draw", "postDraw"};
    for (int i = 0; i < 6; ++i) names.phases[i] = name(phases[i]);
}

void ProcessStack::attach(gmMachine* a_machine) {
    m_machine = a_machine;
    m_entries.clear();
    // The entries sit in a C++ vector, so this host-owned script table mirrors them to keep the
    // process tables from being collected. Each change to m_entries has to reach it as well.
    m_keeper = a_machine->allocTableObject();
    a_machine->addHostOwnedObject(m_keeper);
}

int ProcessStack::indexOf(const gmTableObject* a_table) const {
    if (!a_table) return -1;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].getTableObject() == a_table) return static_cast<int>(i);
    }
    return -1;
}

void ProcessStack::push(const gmVariable& a_process) {
    m_entries.push_back(a_process);
    // The first push makes the size 1 and writes slot 0, so keeper slots and stack indices agree.
    if (m_keeper) m_keeper->set(m_machine, static_cast<int>(m_entries.size()) - 1, a_process);
}

void ProcessStack::clear() {
    m_entries.clear();
    keep();
}

void ProcessStack::erase(int a_index) {
    if (a_index < 0 || a_index >= size()) return;
    m_entries.erase(m_entries.begin() + a_index);
    keep();
}

// Rewrites the mirror after entries were removed. With three entries and index 1 erased, kept is 3
// and size() is 2: slots 0 and 1 get the remaining entries and slot 2 gets null, which lets go of
// the old reference. The count is read before the loop because the writes can change it.
void ProcessStack::keep() {
    if (!m_keeper) return;
    const int kept = m_keeper->count();
    for (int i = 0; i < std::max(kept, size()); ++i)
        m_keeper->set(m_machine, i, i < size() ? m_entries[static_cast<size_t>(i)] : gmVariable());
}

// ---- Starting a process.

namespace {

// Statuses other than these two pass as no failure. startProcess is stricter with the process
// function itself and requires CALL_FINISHED.
bool failed(int a_status) {
    return a_status == CALL_EXCEPTION || a_status == CALL_FAILED;
}

bool fileSystemIsUp(const Vfs& a_vfs) {
    return !a_vfs.archives().empty() || !a_vfs.assetFolders().empty();
}

gmFunctionObject* processFunction(gmMachine* a_machine, const char* a_name) {
    return a_machine->getGlobals()->getByString(a_machine, a_name).getFunctionObject();
}

// A function already present under this name is kept, so a script's own getter wins and a second
// call on the same table does nothing.
void bindPhysicsDataGetter(gmMachine* a_machine, gmTableObject* a_table) {
    if (a_table->getByString(a_machine, "getPhysicsData").isFunction()) return;
    registerNativeMethod(a_machine, a_table, "getPhysicsData",
                         hostContext(a_machine).services().entities->native(EntityNative::entGetPhysicsData));
}

}  // namespace

// Returns the process table, or null when the script cannot be loaded or run, defines no such
// function, or fails in its function or constructor. The old stack is left alone until the new
// process function has finished, so a failure before that point does not disturb the running
// processes, even with a_replace.
gmVariable startProcess(gmMachine* a_machine, const char* a_name, bool a_replace) {
    HostContext& host = hostContext(a_machine);
    EntityService& entities = *host.services().entities;
    ProcessStack& stack = host.processes().stack;
    gmTableObject* globals = a_machine->getGlobals();

    gmFunctionObject* function = processFunction(a_machine, a_name);
    // The file is read only when the global function is missing, so a process already defined
    // starts without touching the file system.
    if (!function && fileSystemIsUp(host.vfs())) {
        std::string path(a_name);
        // Each underscore becomes a folder separator: Menu_Main is read from Menu/Main.gm.
        std::replace(path.begin(), path.end(), '_', '/');
        path += ".gm";
        std::optional<std::string> text = host.vfs().readText(path);
        if (!text) {
            a_machine->getLog().logEntry("ERROR: Could not load script %s", path.c_str());
            return gmVariable();
        }
        if (a_machine->executeString(text->c_str(), nullptr, true, path.c_str()) != 0) return gmVariable();
        // Running the file is expected to define a global function under the process name, so the
        // lookup is repeated.
        function = processFunction(a_machine, a_name);
    }
    if (!function) {
        a_machine->getLog().logEntry("unimplemented process %s", a_name);
        return gmVariable();
    }

    gmTableObject* table;
    {
        // Nothing refers to the new table yet, so collection is held off while its name string is
        // allocated; the pin below takes over afterwards.
        gmCollectionGuard hold(a_machine);
        table = a_machine->allocTableObject();
        table->setByString(a_machine, "name", gmVariable(a_machine->allocStringObject(a_name)));
    }
    ScriptScopePin pinTable(a_machine, table);
    entities.bindEntityMethods(a_machine, table, a_name);
    bindPhysicsDataGetter(a_machine, table);
    const gmVariable argument(table);
    bindProcessMethods(a_machine, argument);

    gmVariable result;
    if (callScriptFunction(a_machine, function, gmVariable(), &argument, 1, &result) != CALL_FINISHED)
        return gmVariable();
    // The function may return a table of its own; with any other result the table passed in
    // becomes the process. From here on, table and processTable can be two objects, which is why
    // each has its pin.
    const gmVariable process = result.isTable() ? result : argument;
    gmTableObject* processTable = process.getTableObject();
    ScriptScopePin pinProcess(a_machine, processTable);

    if (a_replace) {
        // Cleanup walks a copy from the top of the stack down, so changes it makes to the live
        // stack cannot upset the iteration.
        const std::vector<gmVariable> old = stack.entries();
        for (auto entry = old.rbegin(); entry != old.rend(); ++entry)
            entities.cleanupPauseProcess(a_machine, *entry);
    }
    {
        gmCollectionGuard hold(a_machine);
        gmTableObject* procs = globals->getByString(a_machine, "__qb_procs").getTableObject();
        // Replacing starts a fresh table, which drops the names of the old processes; otherwise
        // the existing one gains an entry.
        if (a_replace || !procs) {
            procs = a_machine->allocTableObject();
            globals->setByString(a_machine, "__qb_procs", gmVariable(procs));
        }
        procs->setByString(a_machine, a_name, process);
        table->setByString(a_machine, "__behavior", process);
        processTable->setByString(a_machine, "_hostProc", gmVariable(a_machine->allocStringObject(a_name)));
    }
    if (a_replace) {
        stack.clear();
        globals->setByString(a_machine, "__qb_active", process);
    }
    // The process is stacked and published before its constructor runs, so script code called from
    // there already finds it on the stack.
    stack.push(process);
    entities.publishProcessStack(a_machine);
    // Binds again because the methods above went onto the argument table, and the function may
    // have returned another one.
    bindProcessMethods(a_machine, process);
    bindPhysicsDataGetter(a_machine, processTable);

    gmVariable self = process;
    gmFunctionObject* constructor = processTable->getByString(a_machine, "constructor").getFunctionObject();
    // Without a constructor of its own, the process uses the one of its behaviour table, and that
    // table then becomes the call's this.
    if (!constructor) {
        gmTableObject* behavior = behaviorOf(a_machine, processTable);
        if (behavior != processTable) {
            constructor = behavior->getByString(a_machine, "constructor").getFunctionObject();
            self = gmVariable(behavior);
        }
    }
    if (!constructor) return process;
    if (failed(callScriptFunction(a_machine, constructor, self, nullptr, 0))) return gmVariable();
    return process;
}

// ---- Phases.

namespace {

enum class Phase { init, update, postUpdate, preDraw, draw, postDraw, other };

Phase phaseOf(const char* a_name) {
    static constexpr struct {
        const char* name;
        Phase phase;
    } kPhases[] = {{"init", Phase::init},       {"update", Phase::update}, {"postUpdate", Phase::postUpdate},
                   {"preDraw", Phase::preDraw}, {"draw", Phase::draw},     {"postDraw", Phase::postDraw}};
    for (const auto& entry : kPhases) {
        if (std::strcmp(entry.name, a_name) == 0) return entry.phase;
    }
    return Phase::other;
}

// The flag also goes on the table held under Process, if there is one, so a check on either table
// sees it.
void markInited(gmMachine* a_machine, gmTableObject* a_process, const ProcessState::Names& a_names) {
    a_process->set(a_machine, a_names.inited, gmVariable::makeInt(1));
    if (gmTableObject* inner = a_process->get(a_names.process).getTableObject())
        inner->set(a_machine, a_names.inited, gmVariable::makeInt(1));
}

// Runs init until it succeeds once. A result of 0 or 0.0 leaves the flag unset, so the next init
// phase calls it again, and so does a failed call; 1, null or any other result marks the process.
// A process with no init function is marked at once, since otherwise its update and draw would
// never run.
void runInit(gmMachine* a_machine, const gmVariable& a_entry, gmTableObject* a_process,
             const ProcessState& a_state) {
    const ProcessState::Names& a_names = a_state.names;
    if (hostFlag(a_process, a_names.inited, false)) return;
    const gmVariable& initName = a_names.phases[static_cast<int>(Phase::init)];
    gmVariable self = a_entry;
    gmFunctionObject* init = a_process->get(initName).getFunctionObject();
    if (!init) {
        gmTableObject* behavior = behaviorOf(a_machine, a_process);
        if (behavior != a_process) {
            init = behavior->get(initName).getFunctionObject();
            self = gmVariable(behavior);
        }
    }
    if (!init) {
        markInited(a_machine, a_process, a_names);
        return;
    }
    gmVariable result;
    if (failed(callScriptFunction(a_machine, init, self, nullptr, 0, &result))) {
        printScriptErrors(a_machine);
        return;
    }
    const bool zero =
        (result.isInt() && result.getInt() == 0) || (result.isFloat() && result.getFloat() == 0.0f);
    // An init run on the behaviour may have unstacked the process; only stacked tables are kept alive.
    if (!zero && a_state.stack.indexOf(a_process) >= 0) markInited(a_machine, a_process, a_names);
}

// The stack as a phase began; small stacks are copied without allocating. The inline slots are
// left unset beyond the copied entries: clearing them cost more than a whole phase of a small stack.
class Snapshot {
public:
    explicit Snapshot(const std::vector<gmVariable>& a_entries) : m_size(a_entries.size()) {
        // Eight entries still fit the inline array; nine go to the vector.
        if (m_size <= kInline)
            std::copy(a_entries.begin(), a_entries.end(), m_inline);
        else
            m_spilled = a_entries;
    }
    size_t size() const { return m_size; }
    const gmVariable& operator[](size_t a_index) const {
        return m_size <= kInline ? m_inline[a_index] : m_spilled[a_index];
    }

private:
    static constexpr size_t kInline = 8;
    size_t m_size;
    // The anonymous union keeps the constructor from initialising the eight slots, so an index
    // must stay below size(). It also relies on gmVariable having a trivial destructor.
    union {
        gmVariable m_inline[kInline];
    };
    std::vector<gmVariable> m_spilled;
};

}  // namespace

// Calls one phase method on each stacked process from the bottom up. Processes pushed during the
// pass are not in the snapshot and wait for the next one; those removed during it are skipped.
void runProcessPhase(gmMachine* a_machine, const gmVariable& a_excluded, const char* a_phase,
                     const gmVariable* a_args, int a_argCount) {
    HostContext& host = hostContext(a_machine);
    ProcessState& state = host.processes();
    const ProcessState::Names& names = state.names;
    const Phase phase = phaseOf(a_phase);
    const bool updating = phase == Phase::update || phase == Phase::postUpdate;
    // Pausing holds back update and postUpdate alone; init and the drawing phases run regardless.
    const int pausing = updating ? host.services().entities->findPausingProcess(a_machine) : -1;
    gmTableObject* excluded = a_excluded.getTableObject();

    const Snapshot snapshot(state.stack.entries());
    for (size_t e = 0; e < snapshot.size(); ++e) {
        const gmVariable& entry = snapshot[e];
        gmTableObject* process = entry.getTableObject();
        if (!process || process == excluded) continue;
        // Only tables still on the live stack are known to be alive.
        const int live = state.stack.indexOf(process);
        if (live < 0) continue;
        if (hostFlag(process, names.terminated, false)) continue;

        if (phase == Phase::init) {
            runInit(a_machine, entry, process, state);
            continue;
        }
        // A missing inited flag counts as false and a missing enabled flag as true, so a process
        // runs by default once its init is done.
        if (!hostFlag(process, names.inited, false) || !hostFlag(process, names.enabled, true)) continue;
        if (updating && pausing >= 0) {
            // With four processes and the pausing one at index 2, those at 0 and 1 are skipped
            // while 2 and 3 run. The index was found before the loop, so if scripts have since
            // shrunk the stack to or below it, the process is skipped.
            if (pausing >= state.stack.size() || live < pausing) continue;
        }
        if (phase == Phase::update) host.services().audio->applyEntityVoiceVolumes(a_machine, process);

        // The bottom process draws on layer 1, the next on 2, counted by snapshot position. The
        // old layer is put back after the call, failed or not, so it does not leak into the next
        // process.
        const int savedLayer = state.processDrawLayer;
        if (phase == Phase::postDraw || ((phase == Phase::preDraw || phase == Phase::draw) &&
                                         hostFlag(process, names.stealsInputFocus, false)))
            state.processDrawLayer = static_cast<int>(e) + 1;
        const int status = phase == Phase::other
                               ? callScriptMethod(a_machine, entry, a_phase, a_args, a_argCount)
                               : callScriptMethod(a_machine, entry, names.phases[static_cast<int>(phase)],
                                                  a_args, a_argCount);
        if (failed(status)) printScriptErrors(a_machine);
        state.processDrawLayer = savedLayer;
    }
}

// ---- Entities.

namespace {

using ProfileClock = std::chrono::steady_clock;

// Prints the ten owners with the most total time, 1500000 ns showing as 1.500. The rows point at
// the map's own keys, so the entries may be cleared only after printing.
void reportEntityProfile(EntityProfile& a_profile) {
    std::vector<std::pair<const std::string*, EntityProfile::Entry>> rows;
    rows.reserve(a_profile.entries.size());
    for (const auto& [owner, entry] : a_profile.entries) rows.emplace_back(&owner, entry);
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.second.totalNs > b.second.totalNs; });
    for (size_t i = 0; i < rows.size() && i < 10; ++i) {
        std::fprintf(stderr, "PROFILE_ENTITY owner=%s calls=%zu call_ms=%.3f\n", rows[i].first->c_str(),
                     static_cast<size_t>(rows[i].second.calls),
                     static_cast<double>(rows[i].second.totalNs) / 1000000.0);
    }
    a_profile.entries.clear();
    a_profile.passes = 0;
}

}  // namespace

// Warms the cache for the entity two places ahead, using the first of a_methods that it holds as a
// function. It has no effect on results.
void MethodMembersAhead::prefetch(const gmTableObject* a_all, int a_index, const gmVariable* a_methods,
                                  int a_methodCount) {
    const gmTableObject* entry = a_all->get(a_index + 2).getTableObject();
    if (!entry) return;
    const gmFunctionObject* function = nullptr;
    for (int m = 0; m < a_methodCount && !function; ++m) function = entry->get(a_methods[m]).getFunctionObject();
    if (!function) return;
    // Neighbouring entities that share one function reuse the name list, which is rebuilt only
    // when the function changes.
    if (function != m_function) {
        m_function = function;
        m_count = gmThisMemberNames(function, m_names, kNames);
    }
    // Only the names' addresses are hashed: a name of a function since collected is never read.
    for (int k = 0; k < m_count; ++k) entry->prefetch(gmVariable(m_names[k]));
}

// Runs a phase on the level's entities. Nothing happens while a process pauses, wherever it stands
// on the stack, nor unless the given process has a non-zero numeric startLevel.
void updateEntities(gmMachine* a_machine, const gmVariable& a_process, const char* a_phase,
                    const gmVariable* a_args, int a_argCount) {
    HostContext& host = hostContext(a_machine);
    const HostServices& services = host.services();
    const GameSystemState& game = host.gameSystem();
    EntityProfile& profile = host.processes().profile;
    // The environment is read on the first call only, so setting the variable later has no effect.
    if (!profile.read) {
        profile.read = true;
        profile.enabled = std::getenv("QB_PROFILE_DETAIL") != nullptr;
    }
    const Phase phase = phaseOf(a_phase);
    const bool update = phase == Phase::update;

    if (services.entities->findPausingProcess(a_machine) >= 0) return;
    gmTableObject* process = a_process.getTableObject();
    if (!process) return;
    gmVariable startLevel = process->getByString(a_machine, "startLevel");
    if (!startLevel.isNumber() || startLevel.getFloatOrInt() == 0.0f) return;
    if (update && !game.shouldUpdateEntities) return;
    gmTableObject* all = a_machine->getGlobals()->getByString(a_machine, "__qb_all").getTableObject();
    if (!all) return;

    // The count is fixed here, so entities that scripts append during the pass are first reached
    // in the next one.
    const int count = all->count();
    services.physicsHost->refreshEntityStates(a_machine);
    // Looked up once per pass, not once per entity.
    const gmVariable phaseName = phase == Phase::other
                                     ? gmVariable(a_machine->allocPermanentString(a_phase))
                                     : host.processes().names.phases[static_cast<int>(phase)];
    // The method, and the links every member read of the script follows.
    const gmVariable ahead[] = {phaseName, gmVariable(a_machine->allocPermanentString("_hostBehavior")),
                                gmVariable(a_machine->allocPermanentString("__behavior"))};
    MethodMembersAhead members;
    for (int i = 0; i < count; ++i) {
        // Checked for each entity because a script called in this pass may clear the flag, which
        // ends the pass there.
        if (update && !game.shouldUpdateEntities) break;
        prefetchEntitiesAhead(all, i, ahead, 3);
        members.prefetch(all, i, &phaseName, 1);
        gmVariable entry;
        if (!services.physicsHost->entityAt(a_machine, all, i, &entry)) continue;
        gmTableObject* entity = entry.getTableObject();
        if (services.physicsHost->entityStateAt(i, entity) == ENTITY_STATE_DISABLED) continue;

        EntityFrameInfo info = services.entities->buildEntityFrameInfo(a_machine, i, entity);
        if (!info.proc) continue;
        // Captures info by reference, so after the record is rebuilt below the same test answers
        // for the new state.
        auto holdsPhase = [&] {
            if (phase == Phase::update) return info.hasUpdate;
            if (phase == Phase::postUpdate) return info.hasPostUpdate;
            return entity->getByString(a_machine, a_phase).isFunction();
        };
        // An update pass does not stop here for a missing method, so configuration and voice
        // volumes still get done. A tutorial message also goes on, as constructing it below may
        // change what it holds.
        if (!update && !holdsPhase() && !info.tutorialMessage) continue;
        if (!info.active) continue;
        // Configuring can change what the record describes, so it is built again before the later
        // tests read it.
        if (update && !info.configured) {
            services.entities->configureEntity(a_machine, entity);
            info = services.entities->buildEntityFrameInfo(a_machine, i, entity);
        }
        if (info.noUpdate) continue;
        if (update && info.ownsVoices) {
            gmTableObject* behavior = behaviorOf(a_machine, entity);
            // The volumes go to the behaviour's Entity table, else its Process table, else the
            // behaviour itself.
            gmTableObject* owner = behavior->getByString(a_machine, "Entity").getTableObject();
            if (!owner) owner = behavior->getByString(a_machine, "Process").getTableObject();
            services.audio->applyEntityVoiceVolumes(a_machine, owner ? owner : behavior);
        }
        if (info.tutorialMessage) {
            services.entities->constructEntity(a_machine, entity);
            info = services.entities->buildEntityFrameInfo(a_machine, i, entity);
        }
        // A rebuilt record may have lost its _hostProc to the scripts it ran.
        if (!info.proc || !holdsPhase()) continue;
        if (info.physicsData) {
            const std::uint64_t stamp = info.physicsData->changeStamp();
            // The links are written again only when the data changed since the last stored stamp.
            // The stamp is read anew after the writes, because storing the earlier value would
            // make the writes themselves look like a change on the next pass.
            if (!info.hasPhysicsDataStamp || info.physicsDataStamp != stamp) {
                info.physicsData->setByString(a_machine, "_hostOwner", entry);
                if (info.mainpb.isTable()) info.physicsData->setByString(a_machine, "body", info.mainpb);
                services.entities->storePhysicsDataStamp(i, entity, info.physicsData,
                                                         info.physicsData->changeStamp());
            }
        }

        const bool timed = profile.enabled && update;
        // The call may change or drop the entity's _hostProc text.
        const std::string owner = timed ? info.proc->getString() : std::string();
        const ProfileClock::time_point start = timed ? ProfileClock::now() : ProfileClock::time_point();
        if (failed(callScriptMethod(a_machine, entry, phaseName, a_args, a_argCount)))
            printScriptErrors(a_machine);
        if (timed) {
            const auto elapsed =
                std::chrono::duration_cast<std::chrono::nanoseconds>(ProfileClock::now() - start);
            EntityProfile::Entry& slot = profile.entries[owner];
            slot.totalNs += static_cast<std::uint64_t>(elapsed.count());
            slot.calls += 1;
        }
    }
    // Passes that returned early are not counted. The 120th counted one prints the report, which
    // resets the totals.
    if (profile.enabled && update && ++profile.passes >= 120) reportEntityProfile(profile);
}
