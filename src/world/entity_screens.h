// Bringing a created entity to life and switching it by screen: configure once, construct once,
// put freshly made bodies at the configured position, enable the entities of the screen a level
// enters; and the small geometric questions about one entity (its screen cell, cell range, note
// circle, selection tint, eye angle). Every step runs at most once per table: its flags only ever
// go from missing to int 1.
#pragma once

#include "script/value.h"

class gmMachine;
class gmTableObject;
class gmThread;

// One screen of the world in world units, single precision.
inline constexpr float kScreenCellWidth = 39.0365f;
inline constexpr float kScreenCellHeight = 21.95803f;

// floor(v / size) as an int; a value whose cell does not fit an int gives INT_MIN.
int screenCellOf(float value, float size);

void configureEntity(gmMachine* machine, gmTableObject* table);
void constructEntity(gmMachine* machine, gmTableObject* table);
void applyEntityPose(gmMachine* machine, gmTableObject* table);
void changeCurrentScreen(gmMachine* machine, const gmVariable& process, int x, int y);
bool entityIsOnScreen(gmMachine* machine, gmTableObject* table, int x, int y);
// Status 3 with the answer; 4 or 7 when the script call failed (errors left pending).
int queryEntityIsGround(gmMachine* machine, gmTableObject* table, bool* answer);
void entityConfiguredScreen(gmMachine* machine, gmTableObject* table, int* cellX, int* cellY);
int getCellBound(gmTableObject* table, gmMachine* machine, const char* name);
// On `this` of the thread and, when another table, its behaviour.
void recordEntityScreenExtents(gmThread* thread, int x0, int x1, int y0, int y1);
int entityScreenCoordinate(gmThread* thread, bool axisX);
bool entityNoteCircle(gmMachine* machine, gmTableObject* table, float* x, float* y, float* radius);

// The level editor's tint of a selected entity.
struct EntitySelectionTint {
    bool enabled = false;
    float colour[4] = {0.0f, 0.0f, 0.0f, 0.5f};
    float amount = 1.0f;
    bool fadeFromColour = false;
};
EntitySelectionTint entitySelectionColour(gmMachine* machine, gmTableObject* table);
float playerEyeAngle(gmMachine* machine, gmTableObject* table);
