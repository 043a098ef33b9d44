// The entity model's answers to entity audio: type names and their ids, screen membership and the
// players. Plain reads of the entity tables; nothing here calls a script.
#include <cmath>
#include <cstdint>

#include "script/machine.h"
#include "script/table.h"
#include "world/entity_records.h"
#include "world/world_entity_service.h"
#include "world/world_model.h"

namespace {

constexpr float kScreenWidth = 39.0365f;
constexpr float kScreenHeight = 21.95803f;

float numberOr0(const gmVariable& a_value) {
    return a_value.isNumber() ? a_value.getFloatOrInt() : 0.0f;
}

// The screen cell of a coordinate; cells past the int range saturate.
int cellOf(float a_coordinate, float a_size) {
    const float cell = std::floor(a_coordinate / a_size);
    if (std::isnan(cell)) return 0;
    if (cell >= 2147483647.0f) return INT32_MAX;
    if (cell <= -2147483648.0f) return INT32_MIN;
    return static_cast<int>(cell);
}

bool pointOnScreen(gmMachine* a_machine, gmTableObject* a_point, const char* a_x, const char* a_y,
                   int a_column, int a_row) {
    const float x = a_point ? numberOr0(a_point->getByString(a_machine, a_x)) : 0.0f;
    const float y = a_point ? numberOr0(a_point->getByString(a_machine, a_y)) : 0.0f;
    return cellOf(x, kScreenWidth) == a_column && cellOf(y, kScreenHeight) == a_row;
}

}  // namespace

int WorldEntityService::internName(gmMachine* a_machine, const std::string& a_name) {
    return worldModel(a_machine).internName(a_name);
}

std::string WorldEntityService::entityTypeName(gmMachine* a_machine, gmTableObject* a_table) {
    return entityTypeNameOf(worldModel(a_machine).names(a_machine), a_table);
}

bool WorldEntityService::entityIsOnScreen(gmMachine* a_machine, gmTableObject* a_table, int a_column,
                                          int a_row) {
    if (!a_table) return false;
    gmTableObject* configure = a_table->getByString(a_machine, "configureData").getTableObject();
    if (configure) {
        const gmVariable bounds[] = {
            configure->getByString(a_machine, "minScreenX"), configure->getByString(a_machine, "maxScreenX"),
            configure->getByString(a_machine, "minScreenY"), configure->getByString(a_machine, "maxScreenY")};
        if (bounds[0].isNumber() && bounds[1].isNumber() && bounds[2].isNumber() && bounds[3].isNumber()) {
            const float column = static_cast<float>(a_column), row = static_cast<float>(a_row);
            return bounds[0].getFloatOrInt() <= column && column <= bounds[1].getFloatOrInt() &&
                   bounds[2].getFloatOrInt() <= row && row <= bounds[3].getFloatOrInt();
        }
    }
    for (const char* body : {"mainpb", "pbnote"}) {
        if (gmTableObject* point = a_table->getByString(a_machine, body).getTableObject())
            return pointOnScreen(a_machine, point, "x", "y", a_column, a_row);
    }
    return pointOnScreen(a_machine, configure, "posX", "posY", a_column, a_row);
}

std::vector<gmTableObject*> WorldEntityService::collectPlayers(gmMachine* a_machine) {
    const WorldNames& names = worldModel(a_machine).names(a_machine);
    std::vector<gmTableObject*> players;
    gmTableObject* order = a_machine->getGlobals()->get(names.gEntityOrder).getTableObject();
    if (!order) return players;
    for (int i = 0; i < order->count(); ++i) {
        gmTableObject* entry = order->get(i).getTableObject();
        if (entry && entityIsPlayer(names, entry)) players.push_back(behaviorTableOf(names, entry));
    }
    return players;
}
