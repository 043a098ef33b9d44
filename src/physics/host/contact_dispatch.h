// The two per-frame geometric contact passes for entities whose contacts the engine world cannot
// answer: the player's (and its controlled entity's) touch history with its touch, collide and
// separate handlers, and the cat pack colliding with its partners. Handler errors are printed at
// the end of each pass.
#pragma once

class gmMachine;
class gmTableObject;

void sendEntitySeparateEvents(gmMachine* machine);
void sendEntityCollideEvents(gmMachine* machine);

// The pairs of __qb_playerTouchHistory that the entity model edits: drop every pair naming a table
// `isDeleted` answers for, keeping the order; or empty the history.
void forgetPlayerTouchPairs(gmMachine* machine, bool (*isDeleted)(void* context, gmTableObject* entity),
                            void* context);
void clearPlayerTouchPairs(gmMachine* machine);
