// Stand-in natives for behaviour that later subsystems bring: each writes "host: %s is not built
// yet\n" to stderr the first time a host calls it and returns null. Every native of the API has a
// placeholder function of its own, so natives that differ stay different (scripts compare methods by
// identity) and names that share a native share its placeholder.
#pragma once

#include "services/host_services.h"

gmNativeFunction placeholderNative(EntityNative which);
gmNativeFunction placeholderNative(GraphicsNative which);
gmNativeFunction placeholderNative(PhysicsNative which);
gmNativeFunction placeholderNative(AudioNative which);
gmNativeFunction placeholderNative(OnlineNative which);
gmNativeFunction placeholderNative(ShellNative which);

// The script name a placeholder reports, or null for a native that is no placeholder.
const char* placeholderName(gmNativeFunction native);
