// The script face of entity audio: the sound, mixer and audibility methods of Entity,
// EntityBehavior and Process tables.
#pragma once

#include "services/audio_service.h"

// The native for one of these names, else null.
gmNativeFunction entityAudioNative(AudioNative which);
