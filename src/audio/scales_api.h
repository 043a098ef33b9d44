// The script face of notes and scales: NOTES_GetNoteNumber and the methods of the scale-of-the-world
// process, whose scale, mode and transposition live on the process's behaviour table.
#pragma once

#include "services/audio_service.h"

// The native for one of these names, else null.
gmNativeFunction scaleNative(AudioNative which);
