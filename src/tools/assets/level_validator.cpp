/*
 * Checks a parsed level in two stages: first its own structure, then its references to the game
 * data when archives are available. validateLevel runs the steps in a fixed order, because
 * checkScreens and collectEntities fill a shared LevelSets that the later steps look things up in.
 * A finding is counted and sent to the sink, or to the standard output without one, and checking
 * goes on, so one run can show many problems. Callers read the outcome from the counts.
 */
#include "tools/assets/level_validator.h"

#include <map>
#include <set>
#include <utility>

#include "tools/assets/colour_table.h"
#include "tools/assets/game_files.h"

namespace {

// These must be present, but only their presence is tested with this list. The keys of the next
// list may be missing and are reported only when they hold something other than a number.
constexpr const char* requiredKeys[] = {"bpm", "screenData", "entities"};
constexpr const char* numberKeys[] = {"scaleIndex", "transposeValue", "playerX",
                                      "playerY",    "firstScreenX",   "firstScreenY"};

void emit(const LevelFindingSink& sink, std::string_view prefix, std::string_view message) {
    std::string line(prefix);
    line += message;
    line += '\n';
    if (sink) {
        sink(line);
    } else {
        writeOut(stdout, line);
    }
}

// Takes null as well, so the result of jsonFind can be passed without a test of its own.
bool isNumber(const JsonValue* value) {
    return value && value->kind == JsonKind::number;
}

// A value as the level wrote it: a number's digits or a string's content, nothing for other kinds.
std::string_view quoted(const JsonValue& value) {
    // The view points into `value`, so it must not outlive the level.
    if (value.kind == JsonKind::number || value.kind == JsonKind::string) return value.text;
    return {};
}

std::int64_t integerOf(const JsonValue& value) {
    return jsonToInteger(value, 0);
}

// What the level defines and uses, gathered before anything is looked up. `types` and `uids` cover
// only entities with both a type and a numeric uid, and `uids` keeps the type of the first entity
// with each uid.
struct LevelSets {
    std::set<std::pair<std::int64_t, std::int64_t>> screens;
    std::set<std::int32_t> schemes;
    std::map<std::int64_t, std::string> uids;
    std::set<std::string> types;
};

void checkScreens(const JsonValue& screens, LevelSets& sets, LevelCheckCounts& counts,
                  const LevelFindingSink& sink) {
    if (screens.kind != JsonKind::array) {
        reportLevelError(counts, sink, "screenData is not an array");
        return;
    }
    for (std::size_t j = 0; j < screens.items.size(); ++j) {
        const JsonValue& screen = screens.items[j];
        const JsonValue* x = jsonFind(screen, "screenX");
        const JsonValue* y = jsonFind(screen, "screenY");
        if (!x || !y) {
            reportLevelError(counts, sink, "screenData[" + std::to_string(j) + "] lacks screenX/screenY");
            // The colour scheme of such a screen is not collected either, so it is not looked up
            // later.
            continue;
        }
        // The pair is the key, so (0, 1) and (1, 0) are different screens. A repeated screen is
        // only a warning, and its scheme is still collected.
        if (!sets.screens.emplace(integerOf(*x), integerOf(*y)).second) {
            std::string message = "screen (";
            message += quoted(*x);
            message += ", ";
            message += quoted(*y);
            message += ") is listed twice";
            reportLevelWarning(counts, sink, message);
        }
        if (const JsonValue* scheme = jsonFind(screen, "colourSchemeID")) {
            sets.schemes.insert(static_cast<std::int32_t>(integerOf(*scheme)));
        }
    }
}

// Expects an array; validateLevel tests that first. An entity without a type or a numeric uid is
// left out of the sets, so links that point to it are reported as well.
void collectEntities(const JsonValue& entities, LevelSets& sets, LevelCheckCounts& counts,
                     const LevelFindingSink& sink) {
    for (std::size_t j = 0; j < entities.items.size(); ++j) {
        const JsonValue& entity = entities.items[j];
        std::string label = "entities[" + std::to_string(j) + "]";
        const JsonValue* type = jsonFind(entity, "entType");
        if (!type || type->kind != JsonKind::string || type->text.empty()) {
            reportLevelError(counts, sink, label + " has no entType");
            continue;
        }
        std::string typed = label + " (" + type->text + ")";
        const JsonValue* uid = jsonFind(entity, "uid");
        if (!isNumber(uid)) {
            reportLevelError(counts, sink, typed + " has no numeric uid");
            continue;
        }
        // Unlike the two tests above, this one does not skip the entity: its uid is valid, and
        // links to it should still be found.
        if (!jsonFind(entity, "posX") || !jsonFind(entity, "posY")) {
            reportLevelError(counts, sink, typed + " lacks posX/posY");
        }
        // The first entity keeps the map entry. Links ask only whether a uid exists, so a repeat
        // does not disturb them.
        if (!sets.uids.emplace(integerOf(*uid), type->text).second) {
            reportLevelWarning(
                counts, sink,
                label + " reuses uid " + uid->text + " (three retail Laurel levels also do this)");
        }
        sets.types.insert(type->text);
    }
}

// A pass of its own, since an entity may name a parent or child that stands later in the list;
// `uids` must be complete first.
void checkLinks(const JsonValue& entities, const LevelSets& sets, LevelCheckCounts& counts,
                const LevelFindingSink& sink) {
    for (const JsonValue& entity : entities.items) {
        const JsonValue* uid = jsonFind(entity, "uid");
        std::string self(uid ? quoted(*uid) : std::string_view("?"));
        const JsonValue* parent = jsonFind(entity, "parentEntity");
        // A negative number means no parent, so -1 passes while 0 and above must be a known uid.
        // isNumber comes first because it also guards against a null `parent`.
        if (isNumber(parent) && integerOf(*parent) >= 0 && !sets.uids.count(integerOf(*parent))) {
            std::string message = "uid " + self + " names missing parentEntity ";
            message += parent->text;
            reportLevelError(counts, sink, message);
        }
        const JsonValue* children = jsonFind(entity, "childEntityList");
        if (!children || children->kind != JsonKind::array) continue;
        for (const JsonValue& child : children->items) {
            const JsonValue* id = jsonFind(child, "id");
            // A child entry without a numeric id is passed over without a finding.
            if (!isNumber(id) || sets.uids.count(integerOf(*id))) continue;
            std::string message = "uid " + self + " lists missing child ";
            message += id->text;
            reportLevelError(counts, sink, message);
        }
    }
}

// Works in one direction: a used type that is not listed is reported, a listed type that no entity
// uses is not.
void checkTypeList(const JsonValue& listed, const LevelSets& sets, LevelCheckCounts& counts,
                   const LevelFindingSink& sink) {
    if (listed.kind != JsonKind::array) return;
    std::set<std::string> names;
    for (const JsonValue& item : listed.items) names.insert(item.kind == JsonKind::string ? item.text : "");
    for (const std::string& type : sets.types) {
        if (names.count(type)) continue;
        reportLevelWarning(counts, sink,
                           "entityTypesUsed omits " + type + " (informational; the game ignores this list)");
    }
}

void checkGameData(GameFiles& files, bool checkScripts, const LevelSets& sets, LevelCheckCounts& counts,
                   const LevelFindingSink& sink) {
    // Scheme 0 is the game's "no scheme": it needs no entry in colours.dat.
    std::set<std::int32_t> schemes = sets.schemes;
    schemes.erase(0);
    // A level that uses only scheme 0, or none, does not need the colour table, so it is not
    // loaded.
    if (!schemes.empty()) {
        ColourTable table;
        std::string error;
        if (!loadColoursFile(files, std::string(defaultColoursPath), table, error)) {
            // One warning stands for the whole check; an error for each scheme would blame the
            // level for a table that could not be read. The script check below still runs.
            reportLevelWarning(counts, sink, "colour schemes not checked: " + error);
        } else {
            for (std::int32_t scheme : schemes) {
                if (table.schemes.count(scheme)) continue;
                reportLevelError(counts, sink,
                                 "colourSchemeID " + std::to_string(scheme) + " is not in colours.dat");
            }
        }
    }
    if (!checkScripts) return;
    for (const std::string& type : sets.types) {
        std::string path = entityScriptPath(type);
        if (gameFileExists(files, path)) continue;
        reportLevelWarning(
            counts, sink,
            type + ": no " + path + " in the archives or overlays (it must be defined by another script)");
    }
}

}  // namespace

void reportLevelError(LevelCheckCounts& counts, const LevelFindingSink& sink, std::string_view message) {
    // This count decides the exit status of validate and whether pack goes on, so errors must be
    // raised through here and not by calling emit.
    ++counts.errors;
    emit(sink, "error: ", message);
}

void reportLevelWarning(LevelCheckCounts& counts, const LevelFindingSink& sink, std::string_view message) {
    ++counts.warnings;
    emit(sink, "warning: ", message);
}

std::string entityScriptPath(std::string_view type) {
    std::string path(type);
    for (char& c : path) {
        // Each underscore becomes a folder separator: "Trundel_Mods_Bass" gives
        // "Trundel/Mods/Bass.gm".
        if (c == '_') c = '/';
    }
    return path + ".gm";
}

// Adds to `counts` without resetting it, so a caller who wants the result of one level passes a
// fresh one. Only a top level that is not an object ends the checks early.
void validateLevel(const JsonValue& level, GameFiles* files, bool checkScripts, LevelCheckCounts& counts,
                   const LevelFindingSink& sink) {
    if (level.kind != JsonKind::object) {
        reportLevelError(counts, sink, "top level is not an object");
        return;
    }
    for (const char* key : requiredKeys) {
        if (!jsonFind(level, key))
            reportLevelError(counts, sink, std::string("missing top-level key '") + key + "'");
    }
    for (const char* key : numberKeys) {
        const JsonValue* value = jsonFind(level, key);
        if (value && value->kind != JsonKind::number)
            reportLevelError(counts, sink, std::string("'") + key + "' is not a number");
    }
    // A level without formatVersion passes silently; only a different value is mentioned, and as a
    // warning.
    if (const JsonValue* version = jsonFind(level, "formatVersion"); version && integerOf(*version) != 2) {
        std::string message = "formatVersion is ";
        message += quoted(*version);
        message += ", retail levels use 2";
        reportLevelWarning(counts, sink, message);
    }

    LevelSets sets;
    // A missing list needs no message here, because the loop over requiredKeys has already
    // reported it.
    if (const JsonValue* screens = jsonFind(level, "screenData")) checkScreens(*screens, sets, counts, sink);
    if (const JsonValue* entities = jsonFind(level, "entities")) {
        if (entities->kind != JsonKind::array) {
            reportLevelError(counts, sink, "entities is not an array");
        } else {
            collectEntities(*entities, sets, counts, sink);
            checkLinks(*entities, sets, counts, sink);
        }
    }
    // Must follow collectEntities, which supplies the types to compare with. Without the key there
    // is nothing to check.
    if (const JsonValue* listed = jsonFind(level, "entityTypesUsed"))
        checkTypeList(*listed, sets, counts, sink);
    if (files) checkGameData(*files, checkScripts, sets, counts, sink);
}
