// What the shell needs of the physics host: the entity cache reset at machine creation, the
// table-watch function, and the player's first contact normal.
#pragma once

#include "script/table.h"

class PhysicsHostService {
public:
    virtual ~PhysicsHostService() = default;
    virtual void resetEntityCache() = 0;
    // Installed as each machine's table-watch hook; may be null when nothing is watched.
    virtual gmTableWatchFunction tableWatchFunction() = 0;
    // The contact normal of the first entry of the player contact list; false when it is empty.
    virtual bool firstPlayerContactNormal(float* nx, float* ny) = 0;
};
