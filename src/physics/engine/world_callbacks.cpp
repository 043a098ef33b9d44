/*
 * Decides collisions from the fixtures' filter data and hands out shared default instances, each
 * built on the first call for it.
 */
#include "physics/engine/world_callbacks.h"

#include "physics/engine/fixture.h"

bool b2ContactFilter::shouldCollide(b2Fixture* fixtureA, b2Fixture* fixtureB) {
    const b2FilterData& a = fixtureA->filter;
    const b2FilterData& b = fixtureB->filter;
    if (a.groupIndex == b.groupIndex && a.groupIndex != 0) return a.groupIndex > 0;
    // Category 0x1 with mask 0x2 against category 0x2 with mask 0x4 gives false, because the
    // second refuses the first.
    return (a.maskBits & b.categoryBits) != 0 && (b.maskBits & a.categoryBits) != 0;
}

bool b2ContactFilter::rayCollide(void* userData, b2Fixture* fixture) {
    if (userData == nullptr) return true;
    return shouldCollide(static_cast<b2Fixture*>(userData), fixture);
}

b2ContactFilter* b2DefaultContactFilter() {
    static b2ContactFilter filter;
    return &filter;
}

b2ContactListener* b2DefaultContactListener() {
    static b2ContactListener listener;
    return &listener;
}
