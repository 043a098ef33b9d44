// The STRINGHELPER_* text functions and the STRINGSTREAM_* accumulator, bound as plain globals.
// Bytes only: a character is one byte, case and character classes are ASCII.
#pragma once

class gmMachine;

void gmBindStringHelpers(gmMachine* a_machine);
