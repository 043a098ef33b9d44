/*
 * Logs the audio calls of scripts with their times and turns the log into a text file. After
 * start, recordPlaySound gives each new voice a number of its own, and recordVoiceCall looks that
 * number up, so a voice must be recorded as started before other calls on it count. Both format
 * their arguments as text at once and append through recordCall, which limits the log's size.
 * writeFile leaves the log unchanged and replaces repeated texts by short references to tables at
 * the head of the file.
 */
#include "audio/call_recorder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string_view>
#include <unordered_map>

namespace {

// Written into every file as they stand, spaces included.
constexpr const char* kSignatures[FunctionObjectRecorder::signatureCount] = {
    "voidAUDIOMODULE&AUDIOMODULE::onVoiceEndFreeEffectChainVOICEIDAUDIOMODULE::CHAINID",
    "voidAUDIOMODULE&AUDIOMODULE::onVoiceEndFreeSoundEffectVOICEIDAUDIOMODULE::EFFECTID",
    "VOICEIDAUDIOMODULE&AUDIOMODULE::playSoundstd::stringNOTEREALREALREALintAUDIOMODULE::CHAINIDunsigned int",
    "voidAUDIOMODULE&AUDIOMODULE::setVoiceVolumeVOICEIDREAL",
    "voidAUDIOMODULE&AUDIOMODULE::setVoicePanVOICEIDREAL",
    "voidAUDIOMODULE&AUDIOMODULE::setVoicePauseVOICEIDbool",
    "voidAUDIOMODULE&AUDIOMODULE::setVoiceNoteVOICEIDNOTE",
    "voidAUDIOMODULE&AUDIOMODULE::setVoicePitchBendVOICEIDNOTEREAL",
    "voidAUDIOMODULE&AUDIOMODULE::setVoiceGateTimeVOICEIDREAL",
    "voidAUDIOMODULE&AUDIOMODULE::stopVoiceVOICEIDREAL",
    "voidAUDIOMODULE&AUDIOMODULE::setVoiceSpeedVOICEIDREALREAL",
    "voidAUDIOMODULE&AUDIOMODULE::setVoiceLoopVOICEIDbool",
    "voidAUDIOMODULE&AUDIOMODULE::setVoiceLoopCountVOICEIDint",
    "voidAUDIOMODULE&AUDIOMODULE::fadeOutVoiceVOICEIDREAL",
    "EffectChain*AUDIOMODULE&AUDIOMODULE::createEffectChainstd::stringAUDIOMODULE::CHAINID",
    "EffectChain*AUDIOMODULE&AUDIOMODULE::createEffectChainstd::stringEffectChain*",
    "voidAUDIOMODULE&AUDIOMODULE::freeEffectChainAUDIOMODULE::CHAINID",
    "voidAUDIOMODULE&AUDIOMODULE::freeSoundEffectAUDIOMODULE::EFFECTID",
    "boolAUDIOMODULE&AUDIOMODULE::setFilterParamSoundEffect*EnumFilterParamREAL",
    "boolAUDIOMODULE&AUDIOMODULE::setEchoParamSoundEffect*EnumEchoParamREAL",
    "boolAUDIOMODULE&AUDIOMODULE::setEchoITParamSoundEffect*EnumEchoITParamREAL",
    "boolAUDIOMODULE&AUDIOMODULE::setFlangeParamSoundEffect*EnumFlangeParamREAL",
    "boolAUDIOMODULE&AUDIOMODULE::setDistortionParamSoundEffect*EnumDistortionParamREAL",
    "boolAUDIOMODULE&AUDIOMODULE::setNormalizeParamSoundEffect*EnumNormalizeParamREAL",
    "boolAUDIOMODULE&AUDIOMODULE::setEQParamSoundEffect*EnumEQParamREAL",
    "boolAUDIOMODULE&AUDIOMODULE::setChorusParamSoundEffect *EnumChorusParamREAL",
    "boolAUDIOMODULE&AUDIOMODULE::setReverbParamSoundEffect*EnumReverbParamREAL",
    "boolAUDIOMODULE&AUDIOMODULE::setSFXReverbParamSoundEffect*EnumSFXReverbParamREAL",
    "boolAUDIOMODULE&AUDIOMODULE::setCompressorParamSoundEffect*EnumCompressorParamREAL",
    "boolAUDIOMODULE&AUDIOMODULE::setPitchShiftParamSoundEffect*EnumPitchShiftParamREAL",
    "boolAUDIOMODULE&AUDIOMODULE::setDelayParamSoundEffect*EnumDelayParamREAL",
    "boolAUDIOMODULE&AUDIOMODULE::setTremoloParamSoundEffect*EnumTremoloParamREAL",
    "VOICEIDAUDIOMODULE&AUDIOMODULE::playSoundstd::stringNOTEREALREALREALintEffectChain *unsigned int",
    "voidAUDIOMODULE&AUDIOMODULE::setVoicePositionVOICEIDunsigned int",
    "SoundEffect*AUDIOMODULE&AUDIOMODULE::addEffectToEffectChainEnumSoundEffectTypeAUDIOMODULE::CHAINID",
    "voidAUDIOMODULE&AUDIOMODULE::setVoiceEffectChainVOICEIDAUDIOMODULE::CHAINID",
    "boolAUDIOMODULE&AUDIOMODULE::setTimeStretchParamAUDIOMODULE::EFFECTIDEnumTimeStretchParamREAL",
};

// The playSound entry that takes an EffectChain pointer; entry 2 is also a playSound but takes a
// chain id.
constexpr int kPlaySound = 32;

std::string decimal(std::int64_t a_value) {
    return std::to_string(a_value);
}

// Truncation towards zero into the int32 range; the caller has dropped non-finite values.
std::int64_t truncated(double a_value, double a_low, double a_high) {
    const double t = std::trunc(a_value);
    // Clamping comes before the cast, which would be undefined for a value outside int64. Through
    // intText, -1.9 gives -1 and 3e9 gives 2147483647.
    return static_cast<std::int64_t>(t < a_low ? a_low : t > a_high ? a_high : t);
}

std::string intText(double a_value) {
    return decimal(truncated(a_value, std::numeric_limits<std::int32_t>::min(),
                             std::numeric_limits<std::int32_t>::max()));
}

// Negative positions wrap, as an unsigned 32-bit value would.
std::string unsignedText(double a_value) {
    // The limits lie just inside the int64 range, about 9.22e18, which keeps the cast defined.
    // Only the low 32 bits survive: -1 becomes 4294967295 and 4294967296 becomes 0.
    const std::int64_t whole = truncated(a_value, -9.2e18, 9.2e18);
    return decimal(static_cast<std::uint32_t>(static_cast<std::uint64_t>(whole)));
}

std::string valueText(int a_callIndex, double a_value, bool a_first) {
    switch (a_callIndex) {
        // The cases follow the parameter types in the signature table: 5 and 11 take a bool, 6 and
        // 12 a note or an int, 7 a note and then a real, 33 an unsigned int. A reordered table
        // would need these numbers changed too.
        case 5:
        case 11:
            return a_value != 0.0 ? "1" : "0";
        case 6:
        case 12:
            return intText(a_value);
        case 7:
            return a_first ? intText(a_value) : formatRecorderReal(a_value);
        case 33:
            return unsignedText(a_value);
        default:
            return formatRecorderReal(a_value);
    }
}

// Numbers stay as they are, signatures become "#" tokens, every other text is interned as "$".
class BodyWriter {
public:
    void token(const std::string& a_text) {
        // The first character alone decides, so "128" and "-0.5" go into the body unchanged.
        if (!a_text.empty() && (a_text[0] == '-' || (a_text[0] >= '0' && a_text[0] <= '9'))) {
            line(a_text);
            return;
        }
        // Signatures are looked for before interning, so they never take up a place in the string
        // list; entry 32 is written as "#32".
        for (int index = 0; index < FunctionObjectRecorder::signatureCount; ++index) {
            if (a_text == kSignatures[index]) {
                line("#" + decimal(index));
                return;
            }
        }
        // The list's size before the push is the new text's index. The first distinct text becomes
        // "$0", the next "$1", and a repeat of the first finds its old entry and writes "$0"
        // again.
        auto [found, added] = m_interned.try_emplace(a_text, m_strings.size());
        if (added) m_strings.push_back(a_text);
        line("$" + decimal(static_cast<std::int64_t>(found->second)));
    }

    const std::vector<std::string>& strings() const { return m_strings; }
    const std::string& body() const { return m_body; }

private:
    void line(const std::string& a_text) {
        m_body += a_text;
        m_body += '\n';
    }

    // The map finds a text's index quickly, while the vector keeps the texts in index order for
    // the file; each new text must go into both.
    std::unordered_map<std::string, std::size_t> m_interned;
    std::vector<std::string> m_strings;
    std::string m_body;
};

}  // namespace

std::string formatRecorderReal(double a_value) {
    char buffer[48];
    // Six significant digits are kept and trailing zeros dropped: 0.5 stays "0.5" and 1234567
    // becomes "1.23457e+06". The buffer is ample for that.
    std::snprintf(buffer, sizeof buffer, "%g", a_value);
    return buffer;
}

const char* FunctionObjectRecorder::signature(int a_callIndex) {
    // An index outside the table gives an empty string, not null.
    return a_callIndex >= 0 && a_callIndex < signatureCount ? kSignatures[a_callIndex] : "";
}

// Begins from nothing: earlier calls, names and voice numbers are lost. With the voice map empty,
// voices that are already playing stay unknown and their later calls are not logged.
void FunctionObjectRecorder::start(double a_clockMs) {
    m_recording = true;
    m_startMs = a_clockMs;
    m_durationSeconds = 0.0f;
    m_nameMap.clear();
    m_calls.clear();
    m_voiceMap.clear();
    m_nextVoiceNumber = firstVoiceNumber;
    m_overflowReported = false;
}

void FunctionObjectRecorder::stop(double a_clockMs) {
    m_recording = false;
    // The calls are kept, so the file can be written after the stop. A start at 2000 and a stop at
    // 3500 give 1.5 seconds; a clock that has gone back gives 0.
    m_durationSeconds = static_cast<float>(std::max(0.0, (a_clockMs - m_startMs) / 1000.0));
}

void FunctionObjectRecorder::reset() {
    // Uses start to clear the state, and must switch recording off afterwards because start
    // switches it on.
    start(0.0);
    m_recording = false;
    m_calls.shrink_to_fit();
}

void FunctionObjectRecorder::recordPlaySound(double a_clockMs, std::int32_t a_voiceId,
                                             const std::string& a_name, double a_note, double a_lengthMs,
                                             double a_pan, double a_volume) {
    // Voice 0 means that nothing was started, so there is no voice to number.
    if (!m_recording || a_voiceId == 0) return;
    // Each name is listed once with the fixed value 48, however often it is played.
    m_nameMap.try_emplace(a_name, 48);
    // The file uses these running numbers instead of the mixer's ids. If an id comes back for a
    // new sound, it gets a fresh number and later calls go to the newer voice.
    m_voiceMap[a_voiceId] = m_nextVoiceNumber++;
    // intText needs a finite value, so other notes take the real format. The last three texts are
    // fixed and fill the int, the chain pointer and the unsigned int of the signature.
    recordCall(a_clockMs, kPlaySound,
               {a_name, std::isfinite(a_note) ? intText(a_note) : formatRecorderReal(a_note),
                formatRecorderReal(a_lengthMs), formatRecorderReal(a_pan), formatRecorderReal(a_volume),
                "128", "0", "0"});
}

void FunctionObjectRecorder::recordVoiceCall(double a_clockMs, int a_callIndex, std::int32_t a_voiceId,
                                             const std::vector<double>& a_values) {
    if (!m_recording) return;
    const auto voice = m_voiceMap.find(a_voiceId);
    if (voice == m_voiceMap.end()) return;
    for (double value : a_values) {
        // One non-finite value drops the whole call, which keeps the integer conversions in
        // valueText defined.
        if (!std::isfinite(value)) return;
    }
    std::vector<std::string> arguments;
    arguments.reserve(a_values.size() + 1);
    // The voice number comes first, as each voice signature names the voice before its values.
    arguments.push_back(decimal(static_cast<std::uint32_t>(voice->second)));
    for (std::size_t i = 0; i < a_values.size(); ++i)
        arguments.push_back(valueText(a_callIndex, a_values[i], i == 0));
    recordCall(a_clockMs, a_callIndex, std::move(arguments));
}

void FunctionObjectRecorder::recordCall(double a_clockMs, int a_callIndex,
                                        std::vector<std::string> a_arguments) {
    // The index is checked here because writeFile uses it on the table without a test.
    if (!m_recording || a_callIndex < 0 || a_callIndex >= signatureCount) return;
    // A recording left running must not take all memory.
    if (m_calls.size() >= m_callLimit) {
        // The warning appears once per recording, as start clears the flag.
        if (!m_overflowReported) {
            std::fprintf(stderr, "audio: the call recorder holds %zu calls; later calls are dropped\n",
                         m_callLimit);
            m_overflowReported = true;
        }
        return;
    }
    // Times are stored in seconds from the start and never go below 0, even if the clock runs
    // back.
    const float seconds = static_cast<float>(std::max(0.0, (a_clockMs - m_startMs) / 1000.0));
    m_calls.push_back({seconds, a_callIndex, std::move(a_arguments)});
}

std::string FunctionObjectRecorder::writeFile() const {
    // The body is built first, although it comes last in the file: the string list ahead of it is
    // complete only once every token has been interned.
    BodyWriter body;
    // The count tells a reader how many name and value pairs come before the calls.
    body.token(formatRecorderReal(static_cast<double>(m_nameMap.size())));
    for (const auto& [name, value] : m_nameMap) {
        body.token(name);
        body.token(formatRecorderReal(value));
    }
    for (const RecordedCall& call : m_calls) {
        // Each call is its time, its signature and then its arguments, one token to a line, with
        // no argument count.
        body.token(formatRecorderReal(call.seconds));
        body.token(kSignatures[call.callIndex]);
        for (const std::string& argument : call.arguments) body.token(argument);
    }

    std::string file = "FunctionObjectRecorderV4\n" + decimal(signatureCount) + "\n";
    // The whole table is written in order, so that a "#" token can be resolved by position from
    // the file alone.
    for (const char* text : kSignatures) {
        file += text;
        file += '\n';
    }
    file += decimal(static_cast<std::int64_t>(body.strings().size()));
    file += '\n';
    for (const std::string& text : body.strings()) {
        file += text;
        file += '\n';
    }
    // This is 0 in a file written before the first stop, since start sets the duration to 0.
    file += formatRecorderReal(m_durationSeconds);
    file += '\n';
    file += body.body();
    return file;
}
