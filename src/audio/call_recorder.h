// The audio-call recorder: while switched on it keeps every voice the game starts and every change
// made to those voices, stamped in game time, and writes them as a FunctionObjectRecorderV4 text. The
// call list is bounded; calls past the bound are dropped with one notice per recording.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct RecordedCall {
    float seconds = 0.0f;
    int callIndex = 0;
    std::vector<std::string> arguments;
};

class FunctionObjectRecorder {
public:
    static constexpr int signatureCount = 37;
    static constexpr std::size_t defaultCallLimit = 1000000;
    static constexpr std::int32_t firstVoiceNumber = 2000000001;

    explicit FunctionObjectRecorder(std::size_t callLimit = defaultCallLimit) : m_callLimit(callLimit) {}

    // The call signature of an index below signatureCount.
    static const char* signature(int callIndex);

    void start(double clockMs);
    void stop(double clockMs);
    bool recording() const { return m_recording; }
    // Back to the state of program start: not recording, nothing recorded.
    void reset();

    // After the mixer started `voiceId` (0: nothing started, nothing recorded).
    void recordPlaySound(double clockMs, std::int32_t voiceId, const std::string& name, double note,
                         double lengthMs, double pan, double volume);
    // A call on a voice recorded since the start; a value that is not finite drops the call.
    void recordVoiceCall(double clockMs, int callIndex, std::int32_t voiceId,
                         const std::vector<double>& values);
    void recordCall(double clockMs, int callIndex, std::vector<std::string> arguments);

    // The whole file; writing leaves the recorder as it is.
    std::string writeFile() const;

    const std::vector<RecordedCall>& calls() const { return m_calls; }

private:
    bool m_recording = false;
    double m_startMs = 0.0;
    float m_durationSeconds = 0.0f;
    std::map<std::string, std::int32_t> m_nameMap;
    std::vector<RecordedCall> m_calls;
    std::map<std::int32_t, std::int32_t> m_voiceMap;
    std::int32_t m_nextVoiceNumber = firstVoiceNumber;

    std::size_t m_callLimit;
    bool m_overflowReported = false;
};

// A real in general notation with six significant digits ("%g").
std::string formatRecorderReal(double value);
