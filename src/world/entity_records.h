// The small resolution helpers and predicates of entity and behaviour tables that every entity
// operation shares. Null tables give the "not found" answer. All reads are plain table reads.
#pragma once

#include <string>

#include "script/table.h"
#include "script/value.h"

class gmMachine;
class gmTableObject;
class gmThread;
struct WorldNames;

// A flag member: a non-zero int or float (NaN included) is set; anything else is its default.
inline bool flagOf(gmTableObject* table, const gmVariable& name, bool defaultValue = false) {
    if (!table) return defaultValue;
    const gmVariable value = table->get(name);
    if (value.isInt()) return value.getInt() != 0;
    if (value.isFloat()) return !(value.getFloat() == 0.0f);
    return defaultValue;
}
void setFlag(gmMachine* machine, gmTableObject* table, const gmVariable& name, bool value);

// _hostBehavior, else __behavior, when a table; else the table itself.
gmTableObject* behaviorTableOf(const WorldNames& names, gmTableObject* table);
// The behaviour's Entity when a table, else the behaviour.
gmTableObject* entityOf(const WorldNames& names, gmTableObject* table);
// The behaviour's Entity, else its Process, else the behaviour.
gmTableObject* entityOrProcessOf(const WorldNames& names, gmTableObject* table);
// The table's Entity when a table; else the table when it has a string _hostEntType; else null.
gmTableObject* entityTableOf(const WorldNames& names, gmTableObject* table);
bool isEntityDeleted(const WorldNames& names, gmTableObject* table);
bool entityIsPlayer(const WorldNames& names, gmTableObject* table);
bool entityIsOfType(gmMachine* machine, const WorldNames& names, gmTableObject* table, const char* typeName);
// entType of configureData, _hostProc, _hostEntType, name: the first non-empty string; "entity".
std::string entityTypeNameOf(const WorldNames& names, gmTableObject* table);
// Asks getIsVehicle again only when the function was replaced.
bool entityIsVehicle(gmMachine* machine, const WorldNames& names, gmTableObject* table);
// The object id of the table, taken from __qb_nextObjectID when it has none.
gmVariable assignObjectID(gmMachine* machine, const WorldNames& names, gmTableObject* table);
// The game process: the bottom of the process stack when a table, else the global __qb_active.
gmTableObject* gameProcessOf(gmMachine* machine, const WorldNames& names);
// The shared body of isSauceBase, setIsSauceBase, isStaticDraw and setIsStaticDraw.
int entityFlagMethod(gmThread* thread, const char* member, bool setMode);
