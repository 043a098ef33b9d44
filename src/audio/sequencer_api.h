// The script face of the sequencers: the MainSequencer library, SEQUENCER and its methods, the
// trigger-list iterators, the pause switches and the master pulse.
#pragma once

#include "services/audio_service.h"

// The native for one of these names, else null.
gmNativeFunction sequencerNative(AudioNative which);
