// The named numbers (and one string) that registration stores in the globals: platform ids, notes,
// versions, drawing layers, collision bits, mixer ranges and the parameters of the host's drawing
// and audio calls. Plain globals: scripts may overwrite them, nothing restores them.
#pragma once

class gmMachine;

// true, false, the OSID_* ids, TARGETID_RETAIL and ELanguageCode_JAPANESE, then the 96 notes and
// BASE_NOTE.
void setBasicConstants(gmMachine* machine);
// Every other constant but the input names.
void setHostConstants(gmMachine* machine);
