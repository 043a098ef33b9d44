// The GameMonkeyScript library: further script files, JSON and XML files, JSON strings and save
// results turned into tables, tables handed to the save system; with MakeGMScriptFilename and
// GameMonkey2JSON as globals.
#pragma once

class gmMachine;
struct DataContext;

// Files are read through the context's file areas; loadScript is registered last.
void bindGameMonkeyScriptLibrary(gmMachine* machine, DataContext* context);
