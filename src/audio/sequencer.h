// The game's musical clock: the main sequencer, the scripts' independent sequencers, and the
// per-step advance that drives them with the music-trigger registration pass. One instance per host,
// owned by the game's audio; everything here runs on the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/trigger_schedule.h"

class gmMachine;
class gmTableObject;
class gmUserObject;

struct MainSequencerState {
    std::int32_t step = -1;
    std::int32_t pattern = 0;
    std::int32_t stepsPerPattern = 32;
    std::int32_t loopLength = 1;
    std::int32_t bpm = 120;
    double msPerStep = 62.5;
    double msIntoStep = 0.0;
    bool playing = false;
    bool pausedAll = false;
    float beatPulse = 0.0f;
    float beatPulseDirection = 1.0f;
    TriggerSchedule schedule;
    std::int32_t errorReports = 0;
};

struct IndependentSequencer {
    gmMachine* machine = nullptr;
    gmUserObject* handle = nullptr;  // cleared when the collector frees it
    gmTableObject* keepAlive = nullptr;
    std::int32_t step = -1;
    std::int32_t stepsPerPattern = 32;
    std::int32_t pattern = 0;
    std::int32_t loopLength = 1;
    std::int32_t bpm = 98;
    float msToNextStep = 0.0f;
    bool playing = false;
    TriggerSchedule schedule;
};

// Milliseconds per step of a tempo, in single precision as the clock needs it.
float msPerStepOf(std::int32_t bpm);

class Sequencers {
public:
    void runSequencerFrame(gmMachine* machine, float elapsedMs);

    MainSequencerState& mainState() { return m_main; }
    // The main schedule's tables: __qb_seq.triggers and the host's own roots.
    ScheduleTables mainTables(gmMachine* machine);
    // The schedule tables of an independent sequencer.
    static ScheduleTables tablesOf(const IndependentSequencer& sequencer) {
        return {sequencer.keepAlive, sequencer.keepAlive};
    }
    std::int32_t takeTriggerId();
    const TriggerNames& names(gmMachine* machine);

    // Independent sequencers: the user type of their handles and the list they step in.
    int handleType(gmMachine* machine);
    // The user object owning one share of the sequencer; it becomes the sequencer's handle.
    gmUserObject* newHandle(gmMachine* machine, const std::shared_ptr<IndependentSequencer>& sequencer);
    void addIndependent(const std::shared_ptr<IndependentSequencer>& sequencer);
    // The sequencer behind a handle of this host's type, or null.
    IndependentSequencer* sequencerOf(const gmUserObject* handle) const;
    std::shared_ptr<IndependentSequencer> sharedSequencerOf(const gmUserObject* handle) const;
    // What the handle's trace callback greys.
    gmTableObject* independentSequencerTable(const gmUserObject* handle) const;

    // Raised by setNumOffScreensAudible: the next unpaused call runs the registration pass.
    void raiseMusicRegistration() { m_musicRegistrationPending = true; }
    bool musicRegistrationPending() const { return m_musicRegistrationPending; }

private:
    void attach(gmMachine* machine);
    void advanceBeatPulse(float elapsedMs);
    void advanceIndependentSequencers(gmMachine* machine, float elapsedMs);
    void advanceOne(gmMachine* machine, IndependentSequencer& sequencer, float elapsedMs);
    bool handleUsable(gmMachine* machine, IndependentSequencer& sequencer);
    void registerMusicTriggerEntities(gmMachine* machine);
    void stepMain(gmMachine* machine, float elapsedMs);

    MainSequencerState m_main;
    std::uint64_t m_nextTriggerId = 1;
    std::vector<std::weak_ptr<IndependentSequencer>> m_independent;
    std::int32_t m_independentErrorReports = 0;
    bool m_musicRegistrationPending = false;

    // Per machine: interned names, the host-owned roots of the main schedule, the handle type.
    gmMachine* m_machine = nullptr;
    TriggerNames m_names;
    gmTableObject* m_mainRoots = nullptr;
    int m_handleType = -1;
    // The full-collection count after the last forced collection that proved the handles alive.
    int m_verifiedAtCollects = -1;
};
