/*
 * Joins the audio service that scripts and the shell call to the mixer, the sample cache and the
 * families of script natives. Voice calls arrive with 64-bit ids, are narrowed to the mixer's
 * 32-bit ids and then forwarded. Natives are found by asking the families in turn, and gameAudioOf
 * leads from a script machine back to this object through the host's services.
 */
#include "audio/game_audio.h"

#include "audio/audio_library.h"

#include <cstdint>
#include <limits>

#include "app/host_context.h"
#include "audio/entity_audio.h"
#include "audio/entity_audio_api.h"
#include "audio/instrument_api.h"
#include "audio/mixer_data.h"
#include "audio/scales_api.h"
#include "audio/sequence_encoding.h"
#include "audio/sequencer_api.h"
#include "script/machine.h"

namespace {

// Ids past the mixer's int32 range name no voice.
bool mixerId(int64_t a_voiceId, std::int32_t& a_id) {
    // Checked before the cast, which would otherwise fold a large id onto some other voice's
    // number. On false, a_id is left as it was.
    if (a_voiceId < std::numeric_limits<std::int32_t>::min() ||
        a_voiceId > std::numeric_limits<std::int32_t>::max()) {
        return false;
    }
    a_id = static_cast<std::int32_t>(a_voiceId);
    return true;
}

}  // namespace

std::vector<int64_t> GameAudio::activeVoiceIds() {
    std::vector<int64_t> ids;
    for (std::int32_t id : m_mixer.activeVoiceIds()) ids.push_back(id);
    return ids;
}

bool GameAudio::isVoiceValid(int64_t a_voiceId) {
    std::int32_t id = 0;
    return mixerId(a_voiceId, id) && m_mixer.isVoiceValid(id);
}

bool GameAudio::isVoicePaused(int64_t a_voiceId) {
    std::int32_t id = 0;
    return mixerId(a_voiceId, id) && m_mixer.isVoicePaused(id);
}

// An id outside the int32 range is ignored, as there is no voice it could mean.
void GameAudio::setVoicePause(int64_t a_voiceId, bool a_paused) {
    std::int32_t id = 0;
    if (mixerId(a_voiceId, id)) m_mixer.setVoicePause(id, a_paused);
}

// A family answers null for a name it does not own, so the first non-null answer wins and null at
// the end means that no family has it.
gmNativeFunction GameAudio::native(AudioNative a_which) {
    if (gmNativeFunction own = sequencerNative(a_which)) return own;
    if (gmNativeFunction own = sequenceEncodingNative(a_which)) return own;
    if (gmNativeFunction own = audioLibraryNative(a_which)) return own;
    if (gmNativeFunction own = scaleNative(a_which)) return own;
    if (gmNativeFunction own = instrumentNative(a_which)) return own;
    if (gmNativeFunction own = mixerDataNative(a_which)) return own;
    if (gmNativeFunction own = entityAudioNative(a_which)) return own;
    return nullptr;
}

// The leading :: picks the free function of the same name; without it the lookup would stop at
// this method.
void GameAudio::applyEntityVoiceVolumes(gmMachine* a_machine, gmTableObject* a_table) {
    ::applyEntityVoiceVolumes(*this, a_machine, a_table);
}

std::shared_ptr<const Sample> GameAudio::loadSample(gmMachine* a_machine, const std::string& a_path) {
    HostContext& host = hostContext(a_machine);
    GraphicsService* graphics = host.services().graphics;
    // The resolver captures the graphics pointer by value and falls back to the unchanged path
    // when the host has no graphics service.
    return m_samples.loadSampleShared(a_path, &host.vfs(), [graphics](const std::string& path) {
        return graphics ? graphics->resolveAssetPath(path) : path;
    });
}

GameAudio* gameAudioOf(gmMachine* a_machine) {
    // The host is tested first because hostContext is meant for a machine that has one. The cast
    // below gives null for a missing service as well as for one of another class.
    if (!a_machine || !a_machine->getHost()) return nullptr;
    return dynamic_cast<GameAudio*>(hostContext(a_machine).services().audio);
}
