// Envelopes, LFOs and pulse percussion: plain script tables that keep their whole state in ordinary
// fields, with native methods that read those fields leniently (an int as a float, a missing field
// as its default) in single precision and never raise an error.
#pragma once

#include "script/value.h"

// The global constructors ENVELOPE, SAWLFO, PULSELFO, TRIANGLELFO and PULSEPERC.
int envelopeNative(gmThread* thread);
int sawLfoNative(gmThread* thread);
int pulseLfoNative(gmThread* thread);
int triangleLfoNative(gmThread* thread);
int pulsePercNative(gmThread* thread);
