/*
 * Moves musical time forward once per frame and fires the triggers of the step reached. A frame
 * swings the beat pulse, advances the independent sequencers, runs a pending registration pass,
 * purges the main schedule and then steps the main clock. State tied to one script machine is set
 * up by attach, which must run before names, roots or the handle type are used. A script handle
 * owns a share of its independent sequencer while the walk list holds weak references, so dropping
 * the handle lets the sequencer go.
 */
#include "audio/sequencer.h"

#include <algorithm>
#include <cmath>

#include "app/host_context.h"
#include "app/script/call_helpers.h"
#include "script/machine.h"

namespace {

constexpr const char* kHandleType = "__qb_independent_sequencer";

// The share of a sequencer that its script handle owns.
struct SequencerHolder {
    std::shared_ptr<IndependentSequencer> sequencer;
};

// The sequencer's back pointer is cleared only if it still names this object, as newHandle may
// have replaced it. Deleting the holder drops its share and may destroy the sequencer.
void destructHandle(gmMachine*, gmUserObject* a_object) {
    auto* holder = static_cast<SequencerHolder*>(a_object->m_user);
    a_object->m_user = nullptr;
    if (!holder) return;
    if (holder->sequencer && holder->sequencer->handle == a_object) holder->sequencer->handle = nullptr;
    delete holder;
}

// Counters that run past 2^31 wrap as the machine's ints do, never into undefined behaviour.
std::int32_t nextOf(std::int32_t a_value) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a_value) + 1u);
}

// Every completed marking of the collector, however it was started.
int markingsCompleted(gmMachine* a_machine) {
    return a_machine->getStatsGCNumIncCollects() + a_machine->getStatsGCNumFullCollects() +
           a_machine->getStatsGCNumSafePointCollects();
}

// NaN counts as set, because its comparison with zero is false and then negated.
bool nonZeroNumber(const gmVariable& a_value) {
    if (a_value.isInt()) return a_value.getInt() != 0;
    if (a_value.isFloat()) return !(a_value.getFloat() == 0.0f);
    return false;
}

// Holds an object in the host-owned set for a scope, seen by a marking already under way.
class HostOwned {
public:
    // m_added records whether this scope did the adding, so an object that was already host-owned
    // stays so afterwards.
    HostOwned(gmMachine* a_machine, gmObject* a_object) : m_machine(a_machine), m_object(a_object) {
        if (m_object && !m_machine->isHostOwnedObject(m_object)) {
            m_machine->addHostOwnedObject(m_object);
            m_added = true;
        }
        // Roots were traced when the cycle began; the object must still be seen by it.
        if (m_object) m_machine->writeBarrier(m_object);
    }
    ~HostOwned() {
        if (m_added) m_machine->removeHostOwnedObject(m_object);
    }
    // A copy would remove the object a second time, or while the first holder still needs it.
    HostOwned(const HostOwned&) = delete;
    HostOwned& operator=(const HostOwned&) = delete;

private:
    gmMachine* m_machine;
    gmObject* m_object;
    bool m_added = false;
};

}  // namespace

// A step is an eighth of a beat: 120 bpm is 2 beats a second, 500 ms a beat and 62.5 ms a step.
float msPerStepOf(std::int32_t a_bpm) {
    const float bpm = static_cast<float>(a_bpm);
    return (1.0f / (bpm * 0.016666668f)) * 1000.0f * 0.125f;
}

// Does its work only when the machine changes. The roots table is made host-owned so that the
// collector keeps what the main schedule stores there.
void Sequencers::attach(gmMachine* a_machine) {
    if (m_machine == a_machine) return;
    m_machine = a_machine;
    m_names.attach(a_machine);
    m_mainRoots = a_machine->allocTableObject();
    a_machine->addHostOwnedObject(m_mainRoots);
    m_handleType = a_machine->getTypeId(kHandleType);
    m_verifiedAtCollects = -1;
    // Entries of another machine are nothing here.
    m_main.schedule.slots().clear();
}

const TriggerNames& Sequencers::names(gmMachine* a_machine) {
    attach(a_machine);
    return m_names;
}

ScheduleTables Sequencers::mainTables(gmMachine* a_machine) {
    attach(a_machine);
    gmTableObject* seq = globalTable(a_machine, "__qb_seq");
    gmTableObject* triggers = seq->getByString(a_machine, "triggers").getTableObject();
    // Scripts can reach this table, so it is made again whenever they have removed it or put
    // something else in its place.
    if (!triggers) {
        triggers = a_machine->allocTableObject();
        seq->setByString(a_machine, "triggers", gmVariable(triggers));
    }
    return {triggers, m_mainRoots};
}

// Ids start at 1; counting in 64 unsigned bits and narrowing makes them wrap instead of
// overflowing.
std::int32_t Sequencers::takeTriggerId() {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(m_nextTriggerId++));
}

// A type already registered under this name is reused; callbacks are set only when the type is
// created here.
int Sequencers::handleType(gmMachine* a_machine) {
    attach(a_machine);
    if (m_handleType < 0) m_handleType = a_machine->getTypeId(kHandleType);
    if (m_handleType < 0) {
        m_handleType = a_machine->createUserType(kHandleType);
        a_machine->setUserTypeCallbacks(m_handleType, traceIndependentSequencer, destructHandle, nullptr);
    }
    return m_handleType;
}

void Sequencers::addIndependent(const std::shared_ptr<IndependentSequencer>& a_sequencer) {
    m_independent.push_back(a_sequencer);
}

// The type is compared before m_user is cast, since another type's user object would hold
// something else there.
std::shared_ptr<IndependentSequencer> Sequencers::sharedSequencerOf(const gmUserObject* a_handle) const {
    if (!a_handle || m_handleType < 0 || a_handle->m_userType != m_handleType) return nullptr;
    const auto* holder = static_cast<const SequencerHolder*>(a_handle->m_user);
    return holder ? holder->sequencer : nullptr;
}

IndependentSequencer* Sequencers::sequencerOf(const gmUserObject* a_handle) const {
    if (!a_handle || m_handleType < 0 || a_handle->m_userType != m_handleType) return nullptr;
    const auto* holder = static_cast<const SequencerHolder*>(a_handle->m_user);
    return holder ? holder->sequencer.get() : nullptr;
}

gmTableObject* Sequencers::independentSequencerTable(const gmUserObject* a_handle) const {
    const IndependentSequencer* sequencer = sequencerOf(a_handle);
    return sequencer ? sequencer->keepAlive : nullptr;
}

// The sequencer's pointer to its handle is no root, so the caller must store the handle where the
// collector can reach it.
gmUserObject* Sequencers::newHandle(gmMachine* a_machine,
                                    const std::shared_ptr<IndependentSequencer>& a_sequencer) {
    gmUserObject* handle =
        a_machine->allocUserObject(new SequencerHolder{a_sequencer}, handleType(a_machine));
    a_sequencer->handle = handle;
    return handle;
}

void Sequencers::runSequencerFrame(gmMachine* a_machine, float a_elapsedMs) {
    if (!a_machine) return;
    attach(a_machine);
    // Either kind of pause stops the whole frame, pulse and independent sequencers included.
    if (m_main.pausedAll) return;
    if (hostContext(a_machine).services().entities->findPausingProcess(a_machine) >= 0) return;

    if (a_elapsedMs >= 0.0f) {
        advanceBeatPulse(a_elapsedMs);
        advanceIndependentSequencers(a_machine, a_elapsedMs);
    }
    registerMusicTriggerEntities(a_machine);
    if (!m_main.schedule.empty()) m_main.schedule.purge(a_machine, mainTables(a_machine), m_names);
    // A negative or NaN time still allows registration and purging but moves no clock.
    if (!(a_elapsedMs >= 0.0f)) return;
    stepMain(a_machine, a_elapsedMs);
}

void Sequencers::advanceBeatPulse(float a_elapsedMs) {
    // A full swing takes 300 ms, so 30 ms moves the pulse by 0.1. The clamp to 1 means one
    // reflection is enough to return to range: 1.05 becomes 0.95 with the direction reversed.
    const float swing = std::clamp(a_elapsedMs * 0.0033333334f, 0.0f, 1.0f);
    m_main.beatPulse = m_main.beatPulse + m_main.beatPulseDirection * swing;
    if (m_main.beatPulse > 1.0f) {
        m_main.beatPulse = 2.0f - m_main.beatPulse;
        m_main.beatPulseDirection = -m_main.beatPulseDirection;
    } else if (m_main.beatPulse < 0.0f) {
        m_main.beatPulse = -m_main.beatPulse;
        m_main.beatPulseDirection = -m_main.beatPulseDirection;
    }
}

void Sequencers::stepMain(gmMachine* a_machine, float a_elapsedMs) {
    MainSequencerState& main = m_main;
    const float timeToNext = static_cast<float>(main.msPerStep - main.msIntoStep) - a_elapsedMs;
    if (timeToNext > 0.0f || std::isnan(timeToNext)) {
        main.msIntoStep = main.msPerStep - timeToNext;
        return;
    }
    const float stepMs = static_cast<float>(main.msPerStep);
    // The overshoot is carried over: 50 ms into a 62.5 ms step, a 20 ms frame leaves 7.5 ms in the
    // next. A 200 ms frame overshoots by more than a step, so the clock restarts at 0 and still
    // takes a single step.
    if (timeToNext + stepMs >= 0.0f)
        main.msIntoStep = main.msPerStep - (timeToNext + stepMs);
    else
        main.msIntoStep = main.msPerStep - stepMs;

    // The clock above runs on while stopped, so a start takes effect at the next step boundary.
    if (!main.playing) return;
    main.step = nextOf(main.step);
    // A negative step counts up silently and fires nothing until it reaches 0.
    if (main.step < 0) return;
    // With no positive pattern length the step never wraps here and the pattern stays as it is.
    if (main.stepsPerPattern > 0 && main.step >= main.stepsPerPattern) {
        main.step = 0;
        main.pattern = nextOf(main.pattern);
        if (main.pattern >= main.loopLength) main.pattern = 0;
        main.beatPulse = 1.0f;
    } else if (main.step % 8 == 0) {
        main.beatPulse = 1.0f;
    }
    const SlotKey key{main.pattern, main.step};
    if (main.schedule.slots().count(key))
        main.schedule.fire(a_machine, mainTables(a_machine), m_names, key, &main.errorReports);
}

// A handle may be used when it is still one of the collector's objects and not left over from a
// finished marking. One that no marking has reached yet is proven alive by a full collection, at
// most once per marking, since this collector starts the next marking as it finishes.
bool Sequencers::handleUsable(gmMachine* a_machine, IndependentSequencer& a_sequencer) {
    gmGarbageCollector& gc = a_machine->getGC();
    gmUserObject* handle = a_sequencer.handle;
    // Membership is tested before the handle is looked into, since a stale pointer must not be
    // dereferenced.
    if (!handle || !gc.getColorSet().contains(handle)) return false;
    if (!gc.isMarked(handle)) {
        const bool marking = gc.isMarking();
        if (!marking || markingsCompleted(a_machine) != m_verifiedAtCollects) {
            // If the collection reports false, the handle is still accepted while a marking was
            // under way and refused otherwise.
            if (a_machine->collectGarbage(true)) {
                m_verifiedAtCollects = markingsCompleted(a_machine);
                // Read again, because the collection may have freed the handle and destructHandle
                // then cleared the field.
                handle = a_sequencer.handle;
                if (!handle || !gc.getColorSet().contains(handle)) return false;
            } else if (!marking) {
                return false;
            }
        }
    }
    // The address may have been reused, so the object must still lead back to this very sequencer.
    return handle->m_userType == m_handleType && sequencerOf(handle) == &a_sequencer;
}

void Sequencers::advanceIndependentSequencers(gmMachine* a_machine, float a_elapsedMs) {
    // Walks a copy, since a fired script may create sequencers and grow the list; those begin
    // stepping next frame.
    const std::vector<std::weak_ptr<IndependentSequencer>> walk = m_independent;
    for (const std::weak_ptr<IndependentSequencer>& reference : walk) {
        std::shared_ptr<IndependentSequencer> sequencer = reference.lock();
        if (!sequencer || sequencer->machine != a_machine) continue;
        // With nothing scheduled no script object is touched, which spares the handle check and
        // its possible full collection.
        if (sequencer->schedule.empty()) {
            advanceOne(a_machine, *sequencer, a_elapsedMs);
            continue;
        }
        if (!handleUsable(a_machine, *sequencer)) continue;
        HostOwned held(a_machine, sequencer->handle);
        advanceOne(a_machine, *sequencer, a_elapsedMs);
    }
    std::erase_if(m_independent, [](const std::weak_ptr<IndependentSequencer>& r) { return r.expired(); });
}

void Sequencers::advanceOne(gmMachine* a_machine, IndependentSequencer& a_sequencer, float a_elapsedMs) {
    if (!a_sequencer.schedule.empty()) a_sequencer.schedule.purge(a_machine, tablesOf(a_sequencer), m_names);

    // Counts down, unlike the main clock. At 120 bpm, 10 ms left and a 30 ms frame give 42.5 ms to
    // the next step; a 100 ms frame would leave -27.5, so a whole step is set instead.
    a_sequencer.msToNextStep = a_sequencer.msToNextStep - a_elapsedMs;
    if (a_sequencer.msToNextStep > 0.0f) return;
    const float stepMs = msPerStepOf(a_sequencer.bpm);
    a_sequencer.msToNextStep = a_sequencer.msToNextStep + stepMs;
    if (a_sequencer.msToNextStep < 0.0f) a_sequencer.msToNextStep = stepMs;

    if (!a_sequencer.playing) return;
    a_sequencer.step = nextOf(a_sequencer.step);
    if (a_sequencer.step >= 0 && a_sequencer.stepsPerPattern > 0 &&
        a_sequencer.step >= a_sequencer.stepsPerPattern) {
        a_sequencer.step = 0;
        a_sequencer.pattern = nextOf(a_sequencer.pattern);
        if (a_sequencer.pattern >= a_sequencer.loopLength) a_sequencer.pattern = 0;
    }
    if (a_sequencer.step < 0) return;
    const SlotKey key{a_sequencer.pattern, a_sequencer.step};
    // The independent sequencers share one error counter, separate from the main one.
    if (a_sequencer.schedule.slots().count(key))
        a_sequencer.schedule.fire(a_machine, tablesOf(a_sequencer), m_names, key, &m_independentErrorReports);
}

void Sequencers::registerMusicTriggerEntities(gmMachine* a_machine) {
    if (!m_musicRegistrationPending) return;
    gmTableObject* globals = a_machine->getGlobals();
    gmTableObject* all = globals->getByString(a_machine, "__qb_all").getTableObject();
    if (!all) return;
    // Lowered before any script runs, so that a request raised during the walk is kept.
    m_musicRegistrationPending = false;

    // What the calls below work on stays alive whatever the scripts drop meanwhile.
    gmTableObject* held = a_machine->allocTableObject();
    HostOwned holding(a_machine, held);
    held->set(a_machine, 0, gmVariable(all));

    bool met = false;
    const int count = all->count();
    for (int i = 0; i < count; ++i) {
        gmTableObject* behavior = all->get(i).getTableObject();
        if (!behavior || !nonZeroNumber(behavior->getByString(a_machine, "_hostMusicRegistrationDirty")))
            continue;
        met = true;
        held->set(a_machine, 1, gmVariable(behavior));

        gmVariable process;
        // The first entry of the process stack is preferred, with the active process as the
        // fallback.
        const ProcessStack& stack = hostContext(a_machine).processes().stack;
        if (!stack.empty() && stack.entries().front().isTable())
            process = stack.entries().front();
        else
            process = globals->getByString(a_machine, "__qb_active");
        gmTableObject* processTable = process.getTableObject();
        const gmVariable entity = behavior->getByString(a_machine, "Entity");
        if (!processTable || !processTable->getByString(a_machine, "screenData").isTable() ||
            !entity.isTable())
            continue;
        held->set(a_machine, 2, process);
        const int status =
            callScriptMethod(a_machine, process, "registerEntityIntoMusicTriggerList", &entity, 1);
        // The mark stays set after a failed call, so a later pass tries this behaviour again.
        if (status != CALL_EXCEPTION && status != CALL_FAILED)
            behavior->setByString(a_machine, "_hostMusicRegistrationDirty", gmVariable::makeInt(0));
    }
    // Passes repeat on later frames until one meets no marked behaviour.
    if (met) m_musicRegistrationPending = true;
}
