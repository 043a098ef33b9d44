#include <cmath>
#include <vector>

#include "physics/engine/body.h"
#include "physics/engine/contact.h"
#include "physics/engine/fixture.h"
#include "physics/engine/island.h"
#include "physics/engine/joint.h"
#include "physics/engine/world.h"

namespace {

// Every body whose sweep the continuous pass moved, so the pass can reset them at its
// end. Shared by all worlds and kept with its storage, so steady stepping never grows it.
std::vector<b2Body*>& movedBodies() {
    static std::vector<b2Body*> bodies;
    return bodies;
}

// Puts the continuous contacts from head up to (not including) until in front of the
// candidates, in list order: contacts are made at the head of the list.
void prependContinuous(std::vector<b2Contact*>& candidates, b2Contact* head, const b2Contact* until) {
    std::size_t fresh = 0;
    for (b2Contact* c = head; c != until; c = c->next) {
        if ((c->flags & b2Contact::e_continuousFlag) != 0) ++fresh;
    }
    if (fresh == 0) return;
    candidates.insert(candidates.begin(), fresh, nullptr);
    std::size_t k = 0;
    for (b2Contact* c = head; c != until; c = c->next) {
        if ((c->flags & b2Contact::e_continuousFlag) != 0) candidates[k++] = c;
    }
}

// Brings the body's sweep forward to t and places the body at the new start.
void advanceToStart(b2Body* body, float t) {
    body->sweep.advance(t);
    body->sweep.c = body->sweep.c0;
    body->sweep.a = body->sweep.a0;
    body->synchronizeTransform();
}

// Holds a stack-allocator block for a scope; blocks go back in reverse order.
class StackBlock {
public:
    StackBlock(b2StackAllocator& allocator, int32 size)
        : m_allocator(allocator), m_data(allocator.allocate(size)) {}
    ~StackBlock() { m_allocator.free(m_data); }
    StackBlock(const StackBlock&) = delete;
    StackBlock& operator=(const StackBlock&) = delete;

    template <typename T>
    T* as() const {
        return static_cast<T*>(m_data);
    }

private:
    b2StackAllocator& m_allocator;
    void* m_data;
};

constexpr uint16 kBodyIslandFlag = b2Body::e_islandFlag;
constexpr uint32 kContactIslandMask =
    b2Contact::e_sensorFlag | b2Contact::e_islandFlag | b2Contact::e_touchingFlag;

void clearFlag(uint16* flags, uint16 flag) {
    *flags = static_cast<uint16>(*flags & ~flag);
}

}  // namespace

void b2World::step(float dt, int32 velocityIterations, int32 positionIterations) {
    if ((flags & e_newFixture) != 0) {
        contactManager.findNewContacts();
        flags &= ~static_cast<uint32>(e_newFixture);
    }

    b2WorldLock lock(*this);

    b2TimeStep step;
    step.dt = dt;
    step.invDt = -dt >= 0.0f ? 0.0f : 1.0f / dt;
    step.dtRatio = dt * invDt0;
    step.velocityIterations = velocityIterations;
    step.positionIterations = positionIterations;
    step.warmStarting = warmStarting;

    contactManager.collide();
    if (dt > 0.0f) solve(step);
    if (continuousPhysics && dt > 0.0f) solveTOI(step);
    if (dt > 0.0f) invDt0 = step.invDt;
}

void b2World::solve(const b2TimeStep& step) {
    b2Island island(bodyCount, contactManager.contactCount, jointCount, &stackAllocator,
                    contactManager.contactListener);

    // Dynamic bodies sit at the tail of the list.
    // No contact carries the island flag between passes: both passes clear it on their
    // islands' contacts once solved, so the contact list need not be walked for it here.
    for (b2Body* b = bodyTail; b != nullptr && b->isDynamic != 0; b = b->prev)
        clearFlag(&b->flags, kBodyIslandFlag);
    for (b2Joint* j = jointList; j != nullptr; j = j->next) j->islandFlag = false;

    {
        StackBlock stackBlock(stackAllocator, bodyCount * static_cast<int32>(sizeof(b2Body*)));
        b2Body** stack = stackBlock.as<b2Body*>();

        for (b2Body* seed = bodyTail; seed != nullptr; seed = seed->prev) {
            if ((seed->flags & (b2Body::e_islandFlag | b2Body::e_sleepFlag)) != 0) continue;
            if (seed->isStatic()) break;

            // Depth-first over everything the seed touches or is jointed to.
            island.clear();
            int32 stackCount = 0;
            stack[stackCount++] = seed;
            seed->flags |= kBodyIslandFlag;
            while (stackCount > 0) {
                b2Body* b = stack[--stackCount];
                island.add(b);
                clearFlag(&b->flags, b2Body::e_sleepFlag);
                // Static bodies do not carry an island across to their other contacts.
                if (b->isStatic()) continue;

                for (b2ContactEdge* ce = b->contactList; ce != nullptr; ce = ce->next) {
                    b2Contact* contact = ce->contact;
                    if ((contact->flags & kContactIslandMask) != b2Contact::e_touchingFlag) continue;
                    island.add(contact);
                    contact->flags |= b2Contact::e_islandFlag;
                    b2Body* other = ce->other;
                    if ((other->flags & kBodyIslandFlag) != 0) continue;
                    stack[stackCount++] = other;
                    other->flags |= kBodyIslandFlag;
                }

                for (b2JointEdge* je = b->jointList; je != nullptr; je = je->next) {
                    if (je->joint->islandFlag) continue;
                    island.add(je->joint);
                    je->joint->islandFlag = true;
                    b2Body* other = je->other;
                    if (other == nullptr || (other->flags & kBodyIslandFlag) != 0) continue;
                    stack[stackCount++] = other;
                    other->flags |= kBodyIslandFlag;
                }
            }

            island.solve(step, gravity, allowSleep);

            for (int32 i = 0; i < island.contactCount; ++i)
                island.contacts[i]->flags &= ~static_cast<uint32>(b2Contact::e_islandFlag);
            // A static body may belong to several islands.
            for (int32 i = 0; i < island.bodyCount; ++i) {
                b2Body* b = island.bodies[i];
                if (b->isStatic()) clearFlag(&b->flags, kBodyIslandFlag);
            }
        }
    }

    for (b2Body* b = bodyTail; b != nullptr; b = b->prev) {
        if (b->isSleeping()) continue;
        if (b->isStatic()) break;
        b->synchronizeFixtures();
    }

    contactManager.findNewContacts();
}

void b2World::solveTOI(const b2TimeStep& step) {
    b2Island island(bodyCount, b2_maxTOIContactsPerIsland, b2_maxTOIJointsPerIsland, &stackAllocator,
                    contactManager.contactListener);
    std::vector<b2Body*>& moved = movedBodies();
    // The continuous contacts in list order: the pass searches them again after every
    // impact, and walking the whole list each time costs far more than the search. Only a
    // contact's own update sets or clears its continuous flag, and the pass updates only
    // contacts it found continuous, so the list misses nothing but new contacts. No contact
    // comes in with the island or impact flag: both passes clear them on what they set.
    std::vector<b2Contact*>& candidates = contactManager.continuousContacts;
    prependContinuous(candidates, contactManager.contactList, contactManager.headAfterCollide);
    for (b2Joint* j = jointList; j != nullptr; j = j->next) j->islandFlag = false;

    {
        StackBlock queueBlock(stackAllocator, bodyCount * static_cast<int32>(sizeof(b2Body*)));
        b2Body** queue = queueBlock.as<b2Body*>();

        for (;;) {
            // The earliest impact among the continuous contacts.
            b2Contact* minContact = nullptr;
            float minTOI = 1.0f;
            for (b2Contact* c : candidates) {
                if ((c->flags & (b2Contact::e_sensorFlag | b2Contact::e_continuousFlag)) !=
                    b2Contact::e_continuousFlag) {
                    continue;
                }

                float toi;
                float t0;
                if ((c->flags & b2Contact::e_toiFlag) != 0) {
                    toi = c->toi;
                    t0 = 1.0f;
                } else {
                    b2Body* bodyA = c->fixtureA->body;
                    b2Body* bodyB = c->fixtureB->body;
                    if ((bodyA->isStatic() || bodyA->isSleeping()) &&
                        (bodyB->isStatic() || bodyB->isSleeping()))
                        continue;

                    // Both sweeps must start at the same time.
                    if (bodyA->sweep.t0 < bodyB->sweep.t0) {
                        t0 = bodyB->sweep.t0;
                        bodyA->sweep.advance(t0);
                        moved.push_back(bodyA);
                    } else {
                        t0 = bodyA->sweep.t0;
                        if (bodyB->sweep.t0 < bodyA->sweep.t0) {
                            bodyB->sweep.advance(t0);
                            moved.push_back(bodyB);
                        }
                    }

                    toi = c->computeTOI(bodyA->sweep, bodyB->sweep);
                    if (0.0f < toi && toi < 1.0f && std::fabs(toi - t0) > b2_epsilon) {
                        // From the fraction of the remaining sweep to the fraction of the step.
                        toi = static_cast<float>(b2Fma64(1.0f - toi, t0, toi));
                        if (static_cast<double>(toi) - 1.0 >= 0.0) toi = 1.0f;
                    }
                    c->toi = toi;
                    c->flags |= b2Contact::e_toiFlag;
                }

                if (toi > b2_epsilon && toi < minTOI && std::fabs(toi - t0) > b2_epsilon) {
                    minContact = c;
                    minTOI = toi;
                }
            }

            if (minContact == nullptr || minTOI > b2_toiStop) break;

            b2Body* bodyA = minContact->fixtureA->body;
            b2Body* bodyB = minContact->fixtureB->body;
            const b2Sweep backupA = bodyA->sweep;
            const b2Sweep backupB = bodyB->sweep;
            advanceToStart(bodyA, minTOI);
            advanceToStart(bodyB, minTOI);
            moved.push_back(bodyA);
            moved.push_back(bodyB);

            // The listener may switch the contact off at the time of impact.
            minContact->update(contactManager.contactListener);
            minContact->flags &= ~static_cast<uint32>(b2Contact::e_toiFlag);

            if (minContact->isSensor()) {
                bodyA->sweep = backupA;
                bodyB->sweep = backupB;
                bodyA->synchronizeTransform();
                bodyB->synchronizeTransform();
                continue;
            }
            if (!minContact->isTouching()) continue;

            // Breadth-first from the moving body, taking along what it touches at that time.
            b2Body* seed = bodyA->isDynamic != 0 ? bodyA : bodyB;
            island.clear();
            int32 queueStart = 0;
            int32 queueSize = 0;
            queue[queueStart + queueSize++] = seed;
            seed->flags |= kBodyIslandFlag;

            auto takeAlong = [&](b2Body* other) {
                if (other->isDynamic != 0) {
                    advanceToStart(other, minTOI);
                    other->wakeUp();
                    moved.push_back(other);
                }
                queue[queueStart + queueSize++] = other;
                other->flags |= kBodyIslandFlag;
            };

            while (queueSize > 0) {
                b2Body* b = queue[queueStart++];
                --queueSize;
                island.add(b);
                clearFlag(&b->flags, b2Body::e_sleepFlag);
                if (b->isStatic()) continue;

                for (b2ContactEdge* ce = b->contactList; ce != nullptr; ce = ce->next) {
                    if (island.contactCount == island.contactCapacity) break;
                    b2Contact* contact = ce->contact;
                    if ((contact->flags & kContactIslandMask) != b2Contact::e_touchingFlag) continue;
                    island.add(contact);
                    contact->flags |= b2Contact::e_islandFlag;
                    b2Body* other = ce->other;
                    if ((other->flags & kBodyIslandFlag) != 0) continue;
                    takeAlong(other);
                }

                for (b2JointEdge* je = b->jointList; je != nullptr; je = je->next) {
                    if (island.jointCount == island.jointCapacity) continue;
                    if (je->joint->islandFlag) continue;
                    island.add(je->joint);
                    je->joint->islandFlag = true;
                    b2Body* other = je->other;
                    if (other == nullptr || (other->flags & kBodyIslandFlag) != 0) continue;
                    takeAlong(other);
                }
            }

            b2TimeStep subStep;
            subStep.dt = (1.0f - minTOI) * step.dt;
            subStep.invDt = 1.0f / subStep.dt;
            subStep.dtRatio = 0.0f;
            subStep.velocityIterations = step.velocityIterations;
            subStep.positionIterations = step.positionIterations;
            subStep.warmStarting = false;
            island.solveTOI(subStep);

            // The island's bodies moved: their contacts' cached impacts are stale.
            for (int32 i = 0; i < island.bodyCount; ++i) {
                b2Body* b = island.bodies[i];
                clearFlag(&b->flags, kBodyIslandFlag);
                if (b->isSleeping() || b->isStatic()) continue;
                b->synchronizeFixtures();
                for (b2ContactEdge* ce = b->contactList; ce != nullptr; ce = ce->next) {
                    ce->contact->flags &= ~static_cast<uint32>(b2Contact::e_toiFlag);
                }
            }
            for (int32 i = 0; i < island.contactCount; ++i) {
                island.contacts[i]->flags &=
                    ~static_cast<uint32>(b2Contact::e_islandFlag | b2Contact::e_toiFlag);
            }
            for (int32 i = 0; i < island.jointCount; ++i) island.joints[i]->islandFlag = false;

            b2Contact* const oldHead = contactManager.contactList;
            contactManager.findNewContacts();
            prependContinuous(candidates, contactManager.contactList, oldHead);
        }
    }

    for (b2Contact* c : candidates) c->flags &= ~static_cast<uint32>(b2Contact::e_toiFlag);
    candidates.clear();
    for (b2Body* b : moved) {
        b->sweep.t0 = 0.0f;
        clearFlag(&b->flags, kBodyIslandFlag);
    }
    moved.clear();
}
