// The system library the machine binds at construction: the gmState user type (always id 6) and
// the global functions every script can call. Its natives never throw; a failure is a script error.
#pragma once

class gmMachine;

void gmBindSystemLibrary(gmMachine* a_machine);
// The type id of gmState in this machine.
int gmStateTypeId(const gmMachine* a_machine);

// Writes a_value in base 2..36 (unsigned) or -2..-36 (signed, '-' before a negative value), most
// significant digit first, into a_buffer of at least 34 bytes. Returns a_buffer, or null for any
// other base.
const char* formatIntInBase(char* a_buffer, int a_value, int a_base);
