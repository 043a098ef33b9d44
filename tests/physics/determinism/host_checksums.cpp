// Prints the bits of the physics host's shape geometry for fixed bodies: density mass, centres,
// inverse inertia, ray bounds and the entity cache's bounds. Builds by different compilers and at
// different optimisation levels must print the same lines; the host's world scenes join later.
#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "physics/host/body_model.h"
#include "physics/host/entity_cache.h"
#include "physics/host/shape_defs.h"
#include "physics/host/shape_geometry.h"
#include "script/machine.h"

namespace {

struct Item {
    enum Kind { circle, box, polygon } kind;
    float x, y, rot, r, w, h;
    std::vector<ShapePoint> points;
};

struct Body {
    const char* name;
    float x, y, ang, density;
    std::vector<Item> items;
};

gmTableObject* itemTable(gmMachine* a_machine, const Item& a_item) {
    gmTableObject* item = a_machine->allocTableObject();
    auto setFloat = [&](const char* key, float value) {
        item->setByString(a_machine, key, gmVariable::makeFloat(value));
    };
    setFloat("x", a_item.x);
    setFloat("y", a_item.y);
    setFloat("rot", a_item.rot);
    if (a_item.kind == Item::polygon) {
        gmTableObject* poly = a_machine->allocTableObject();
        for (const ShapePoint& p : a_item.points) {
            gmTableObject* vertex = a_machine->allocTableObject();
            vertex->setByString(a_machine, "x", gmVariable::makeFloat(p.x));
            vertex->setByString(a_machine, "y", gmVariable::makeFloat(p.y));
            poly->set(a_machine, poly->count(), gmVariable(vertex));
        }
        item->setByString(a_machine, "poly", gmVariable(poly));
        item->setByString(a_machine, "count", gmVariable::makeInt(static_cast<int>(a_item.points.size())));
    } else {
        item->setByString(a_machine, "box", gmVariable::makeInt(a_item.kind == Item::box ? 1 : 0));
        setFloat("r", a_item.r);
        setFloat("w", a_item.w);
        setFloat("h", a_item.h);
    }
    return item;
}

struct Bits {
    uint64_t value = 14695981039346656037ull;
    void mix(float f) {
        const uint32_t bits = std::bit_cast<uint32_t>(f);
        for (int i = 0; i < 4; ++i) {
            value ^= (bits >> (8 * i)) & 0xFFu;
            value *= 1099511628211ull;
        }
    }
};

float member(gmMachine* a_machine, gmTableObject* a_table, const char* a_key) {
    gmVariable value = a_table->getByString(a_machine, a_key);
    return value.isFloat() ? value.getFloat() : value.isInt() ? static_cast<float>(value.getInt()) : -1.0f;
}

}  // namespace

int main() {
    const std::vector<Body> bodies = {
        {"circle", 3.25f, -1.5f, 0.3f, 1.0f, {{Item::circle, 0.4f, 0.1f, 0.0f, 0.75f, 0, 0, {}}}},
        {"boxes",
         -12.5f,
         40.125f,
         2.1f,
         0.7f,
         {{Item::box, 0.0f, 0.0f, 0.2f, 0, 2.0f, 0.5f, {}},
          {Item::box, 1.5f, -0.25f, -1.1f, 0, 0.3f, 1.7f, {}}}},
        {"ring",
         100.0f,
         7.0f,
         -0.77f,
         2.5f,
         {{Item::polygon,
           0.1f,
           0.2f,
           0.4f,
           0,
           0,
           0,
           {{0, 0}, {1.3f, 0.1f}, {1.1f, 0.9f}, {0.2f, 1.4f}, {-0.4f, 0.6f}}}}},
        {"clockwise",
         -3.0f,
         -3.0f,
         1.0f,
         1.5f,
         {{Item::polygon, 0, 0, 0, 0, 0, 0, {{0, 0}, {0, 2.1f}, {1.7f, 2.3f}, {2.2f, 0.3f}}},
          {Item::circle, -1.0f, 0.5f, 0, 0.33f, 0, 0, {}}}},
    };
    gmMachine machine;
    gmCollectionGuard hold(&machine);
    gmTableObject* all = machine.allocTableObject();
    machine.getGlobals()->setByString(&machine, "__qb_all", gmVariable(all));
    std::vector<gmTableObject*> tables;
    for (const Body& spec : bodies) {
        gmTableObject* body = newScriptBody(&machine);
        body->setByString(&machine, "x", gmVariable::makeFloat(spec.x));
        body->setByString(&machine, "y", gmVariable::makeFloat(spec.y));
        body->setByString(&machine, "ang", gmVariable::makeFloat(spec.ang));
        body->setByString(&machine, "rotateVel", gmVariable::makeFloat(0.625f));
        gmTableObject* def = machine.allocTableObject();
        gmTableObject* items = machine.allocTableObject();
        def->setByString(&machine, "items", gmVariable(items));
        def->setByString(&machine, "_hostDensity", gmVariable::makeFloat(spec.density));
        for (const Item& item : spec.items)
            items->set(&machine, items->count(), gmVariable(itemTable(&machine, item)));
        appendShapesFromTable(&machine, body, def, 0);
        gmTableObject* entity = machine.allocTableObject();
        gmTableObject* physics = machine.allocTableObject();
        entity->setByString(&machine, "PhysicsData", gmVariable(physics));
        physicsDataBodies(&machine, physics)->set(&machine, 0, gmVariable(body));
        all->set(&machine, all->count(), gmVariable(entity));
        tables.push_back(body);
    }
    PhysicsEntityCache cache;
    std::vector<std::int32_t> hits;
    cache.queryRect(&machine, {-1e6f, -1e6f, 1e6f, 1e6f}, hits);
    for (size_t i = 0; i < bodies.size(); ++i) {
        gmTableObject* body = tables[i];
        Bits bits;
        for (const char* key :
             {"mass", "_hostMassCenterX", "_hostMassCenterY", "_hostMassInertia", "vx", "vy", "radius",
              "_hostRayMinX", "_hostRayMinY", "_hostRayMaxX", "_hostRayMaxY"})
            bits.mix(member(&machine, body, key));
        body->setByString(&machine, "_hostDensityMass", gmVariable::makeInt(0));
        bits.mix(bodyInverseInertia(&machine, body, true));
        bits.mix(bodyInverseInertia(&machine, body, false));
        float cx, cy;
        worldMassCentre(&machine, body, &cx, &cy);
        bits.mix(cx);
        bits.mix(cy);
        gmTableObject* shapes = body->getByString(&machine, "_hostShapes").getTableObject();
        for (int k = 0; k < shapes->count(); ++k) {
            float x, y, w, h;
            shapeLocalCentroid(&machine, shapes->get(k).getTableObject(), &x, &y);
            shapeLocalSize(&machine, shapes->get(k).getTableObject(), &w, &h);
            for (float f : {x, y, w, h}) bits.mix(f);
        }
        const EntityCacheRecord* record = cache.recordOf(all->get(static_cast<int>(i)).getTableObject());
        if (!record) {
            std::printf("%s: no cache record\n", bodies[i].name);
            return 1;
        }
        for (float f : {record->minX, record->minY, record->maxX, record->maxY}) bits.mix(f);
        std::printf("host %s %016" PRIx64 "\n", bodies[i].name, bits.value);
    }
    return 0;
}
