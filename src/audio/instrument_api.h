// The script face of instruments: the INSTRUMENT constructor and its two methods.
#pragma once

#include "services/audio_service.h"

// The native for one of these names, else null.
gmNativeFunction instrumentNative(AudioNative which);
