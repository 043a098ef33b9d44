// The three forms scripts keep step patterns in: a table of one value per step with its `size`, a
// text of "z" and one digit per step, and a packed table of 16 two-bit values per int. The
// conversions touch no sequencer state.
#pragma once

#include "services/audio_service.h"

// The native of one of the SEQUENCE_* names, else null.
gmNativeFunction sequenceEncodingNative(AudioNative which);
