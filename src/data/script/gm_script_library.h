// The GameMonkeyScript library: further script files, JSON and XML files, JSON strings and save
// results turned into tables, tables handed to the save system; with MakeGMScriptFilename and
// GameMonkey2JSON as globals.
#pragma once

class gmMachine;
class Vfs;

// `vfs` is the file system loadScript reads through (its user data); the other members use the
// published one. loadScript is registered last.
void bindGameMonkeyScriptLibrary(gmMachine* machine, const Vfs* vfs);
