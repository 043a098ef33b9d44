// --dump-api: a JSON description of every script global with a string key, tables with their
// string-keyed members one level deep, written in the globals' iteration order.
#pragma once

#include <cstdio>
#include <string>

#include "script/value.h"

class gmMachine;
class gmTableObject;

void writeJsonEscaped(std::FILE* file, const char* text);
void dumpScriptValueJson(std::FILE* file, gmMachine* machine, const gmVariable& value);
void dumpScriptTableJson(std::FILE* file, gmMachine* machine, gmTableObject* table);
void dumpScriptGlobalsJson(std::FILE* file, gmMachine* machine);

// False with the reason in `error` when the file cannot be created or written.
bool writeApiDump(gmMachine* machine, const std::string& path, std::string& error);
