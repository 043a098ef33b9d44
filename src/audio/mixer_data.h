// Mixer records: per mixer id and channel, the volume range, pan range and gate length that
// repeated sounds of an entity type draw from, kept in the script global __qb_mixerData (id ->
// channel -> record) with the twelve MixerParams methods on every record.
#pragma once

#include <cstdint>

#include "services/audio_service.h"

class gmMachine;
class gmTableObject;

inline constexpr std::int32_t kMixerAutoIdStart = 1000000;

// The record of (mixerId, channel), made with its first values and bound to its methods when missing.
gmTableObject* mixerRecord(gmMachine* machine, std::int32_t mixerId, std::int32_t channel);

// A number field of a record: a float, or its default when it is not a number.
float recordField(gmMachine* machine, gmTableObject* record, const char* field, float defaultValue);

// The native for one of the ENTITYBASE_* and ENTITY_GetMixerIDFromType names, else null.
gmNativeFunction mixerDataNative(AudioNative which);
