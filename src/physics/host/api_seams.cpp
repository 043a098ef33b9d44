#include "physics/host/api_seams.h"

int collectEntityContacts(gmMachine*, gmTableObject*, gmTableObject*, gmTableObject*, bool) {
    return 0;
}

bool entityOutline(gmMachine*, gmTableObject*, std::vector<ShapePoint>&) {
    return false;
}

bool gatheredEntityBodies(gmMachine*, gmTableObject*, GatheredBodies&) {
    return false;
}

void registerReferencedBodyID(gmMachine*, gmTableObject*) {}
