// The system library the machine binds at construction: the gmState user type (always id 6) and
// the global functions every script can call.
#pragma once

class gmMachine;

void gmBindSystemLibrary(gmMachine* a_machine);
// The type id of gmState in the machines of this process.
int gmStateTypeId();
