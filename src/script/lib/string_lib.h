// The methods of script strings and the string type's path-join (^) and index ([]) operators.
// Texts are bytes: lengths and indices count bytes from 0; every result is a new interned string.
#pragma once

class gmMachine;

void gmBindStringLibrary(gmMachine* a_machine);
