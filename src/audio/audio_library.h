// The script face of the mixer: the Audio library's natives, each a thin translation of script
// values into a mixer, sample-cache, time-stretch or recorder operation of the host's GameAudio,
// and the modulator constructors.
#pragma once

#include "services/audio_service.h"

// The native behind `which`, or null for a native this library does not have.
gmNativeFunction audioLibraryNative(AudioNative which);
