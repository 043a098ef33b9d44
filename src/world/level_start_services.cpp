/*
 * Runs the host's side of a level start as steps that can be called again and again: each reads
 * the script machine's tables, returns early until its condition holds, and then acts. Progress is
 * kept mostly as _host flags in the script tables themselves, so a new process or player table
 * starts with none set. WorldState holds what outlives a table: the tutorial message count and the
 * entity list last seen with a revealed player. The loading screen is completed on its own or as
 * part of accepting a load, and the spawn step calls script methods, which may change the tables
 * it is working on.
 */
#include "world/level_start_services.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "app/script/call_helpers.h"
#include "script/machine.h"
#include "script/pin_guard.h"
#include "services/graphics_service.h"
#include "world/world_state.h"

namespace {

bool failed(int a_status) { return a_status == CALL_EXCEPTION || a_status == CALL_FAILED; }

bool contains(const char* a_text, const char* a_part) { return std::strstr(a_text, a_part) != nullptr; }

// A level is being played: startLevel is an int other than 0 or a float other than 0 (NaN included).
bool startsLevel(gmMachine* a_machine, gmTableObject* a_process) {
    const gmVariable flag = a_process->getByString(a_machine, "startLevel");
    if (flag.isInt()) return flag.getInt() != 0;
    if (flag.isFloat()) return !(flag.getFloat() == 0.0f);
    return false;
}

// Two ints compare exactly; an int and a float, or two floats, as floats (NaN never equal).
bool sameState(const gmVariable& a_left, const gmVariable& a_right) {
    // Ints skip the float path because floats merge large neighbours: 16777217 and 16777216 would
    // compare equal there.
    if (a_left.isInt() && a_right.isInt()) return a_left.getInt() == a_right.getInt();
    // Two nulls do not match either, so an absent state never equals an absent TRIGGER_STATEID.
    if (!a_left.isNumber() || !a_right.isNumber()) return false;
    const float left = a_left.isInt() ? static_cast<float>(a_left.getInt()) : a_left.getFloat();
    const float right = a_right.isInt() ? static_cast<float>(a_right.getInt()) : a_right.getFloat();
    return left == right;
}

bool isSet(const gmVariable& a_value) {
    if (a_value.isInt()) return a_value.getInt() != 0;
    if (a_value.isFloat()) return !(a_value.getFloat() == 0.0f);
    return false;
}

// Null when the entry is not a table or its _hostProc is not a string; a non-null result therefore
// proves that the entry is a table. The characters belong to the script string, so use or copy
// them while it lives.
const char* hostProcOf(gmMachine* a_machine, const gmVariable& a_entry) {
    gmTableObject* table = a_entry.getTableObject();
    if (!table) return nullptr;
    const gmStringObject* proc = table->getByString(a_machine, "_hostProc").getStringObject();
    return proc ? proc->getString() : nullptr;
}

// A method of the table itself or of its behaviour, as callScriptMethod finds it.
bool hasMethod(gmMachine* a_machine, gmTableObject* a_table, const char* a_name) {
    if (a_table->getByString(a_machine, a_name).isFunction()) return true;
    gmTableObject* behavior = behaviorOf(a_machine, a_table);
    return behavior != a_table && behavior->getByString(a_machine, a_name).isFunction();
}

// Copies the text at once, since asString may have written it into the local buffer. The limit
// counts bytes; shorter text is kept whole.
std::string variableText(gmMachine* a_machine, const gmVariable& a_value, int a_limit) {
    char buffer[256];
    const char* text = a_value.asString(a_machine, buffer, sizeof buffer);
    return std::string(text).substr(0, static_cast<size_t>(a_limit));
}

void writeInt(gmMachine* a_machine, gmTableObject* a_table, const char* a_name, int a_value) {
    a_table->setByString(a_machine, a_name, gmVariable::makeInt(a_value));
}

}  // namespace

void prepareLoadingScreen(gmMachine* a_machine, GraphicsService& a_graphics, gmTableObject* a_screen) {
    if (!a_screen) return;
    // The new colour and bar table are reachable from no script table until they are stored, so
    // collection is held off for the whole function.
    gmCollectionGuard hold(a_machine);
    float width = 512.0f;
    float height = 256.0f;
    const gmStringObject* path = a_screen->getByString(a_machine, "texturePath").getStringObject();
    if (path) {
        // The loader's own size when it fails.
        int loadedWidth = 128;
        int loadedHeight = 128;
        bool decoded = false;
        const int handle = a_graphics.loadTextureFile(path->getString(), &loadedWidth, &loadedHeight, &decoded);
        width = static_cast<float>(loadedWidth);
        height = static_cast<float>(loadedHeight);
        a_graphics.ensureTextureMember(a_machine, a_screen, path->getString(), width, height);
        // Read back after the ensure call, so the flags land on whichever table the screen now
        // holds, its own or a new one.
        if (gmTableObject* texture = a_screen->getByString(a_machine, "texture").getTableObject()) {
            writeInt(a_machine, texture, "_hostTextureValid", decoded ? 1 : 0);
            // A handle of 0 or less leaves the texture's present handle alone, while the valid
            // flag above is written either way.
            if (handle > 0) writeInt(a_machine, texture, "handle", handle);
        }
    } else {
        a_graphics.ensureTextureMember(a_machine, a_screen, std::string(), width, height);
    }
    // Both sizes come out in screen heights: 1280x720 gives 1.7777778 by 1, and the 512x256 used
    // without a path gives about 0.711 by 0.356. A square texture stays square.
    a_graphics.ensureDimensionsMember(a_machine, a_screen, "textureDimensions", width / 1280.0f * 1.7777778f,
                                      height / 720.0f);
    a_graphics.ensureDimensionsMember(a_machine, a_screen, "barDimensions", 0.5555556f, 0.044444446f);
    if (a_screen->getByString(a_machine, "bgcolour").isNull())
        a_screen->setByString(a_machine, "bgcolour", a_graphics.newScriptColour(a_machine, 0.04f, 0.045f, 0.07f, 1.0f));
    if (a_screen->getByString(a_machine, "barTexture").isNull()) {
        gmTableObject* bar = a_machine->allocTableObject();
        writeInt(a_machine, bar, "handle", 0);
        a_screen->setByString(a_machine, "barTexture", gmVariable(bar));
    }
}

// Works as a small state machine on the process table. While setupData is a table, each call only
// marks it as seen; the first call that finds it gone with the mark set accepts the load and arms
// the process; later calls stop at the armed flag, so values the scripts change afterwards are not
// overwritten.
void updateLoadingAccept(gmMachine* a_machine, GraphicsService& a_graphics, const WorldState& a_world,
                         const gmVariable& a_current) {
    if (a_world.autoLoadLevel.empty()) return;
    gmTableObject* globals = a_machine->getGlobals();
    gmTableObject* process = globals->getByString(a_machine, "__qb_active").getTableObject();
    if (!process) process = a_current.getTableObject();
    if (!process || startsLevel(a_machine, process)) return;
    if (process->getByString(a_machine, "setupData").isTable()) {
        writeInt(a_machine, process, "_hostSawSetupData", 1);
        return;
    }
    // Without the mark, absent set-up data means it has not arrived yet, not that it has been used
    // up.
    if (!process->getByString(a_machine, "_hostSawSetupData").isInt()) return;
    if (process->getByString(a_machine, "_hostAcceptArmed").isInt()) return;

    // prepareLoadingScreen takes its own guard inside this one, so guards have to nest.
    gmCollectionGuard hold(a_machine);
    gmTableObject* screen = process->getByString(a_machine, "loadingScreen").getTableObject();
    if (!screen) {
        screen = a_machine->allocTableObject();
        process->setByString(a_machine, "loadingScreen", gmVariable(screen));
    }
    prepareLoadingScreen(a_machine, a_graphics, screen);
    writeInt(a_machine, process, "waitingForAcceptButtonClearToAcceptLoad", 0);
    writeInt(a_machine, process, "acceptedLoadFinished", 1);
    globals->setByString(a_machine, "DONT_PRESS_X", gmVariable::makeInt(0));
    writeInt(a_machine, process, "_hostAcceptArmed", 1);
    const gmTableObject* all = globals->getByString(a_machine, "__qb_all").getTableObject();
    std::fprintf(stderr, "host: level entities ready (%d), accepting load\n", all ? all->count() : 0);
}

void logLevelEntities(gmMachine* a_machine, WorldState& a_world, const gmVariable& a_current,
                      const std::string& a_streamDescription) {
    gmTableObject* process = a_current.getTableObject();
    if (!process || !startsLevel(a_machine, process)) return;
    if (hostFlag(a_machine, process, "_hostSummaryLogged", false)) return;
    const gmTableObject* all = a_machine->getGlobals()->getByString(a_machine, "__qb_all").getTableObject();
    if (!all) return;
    const int count = all->count();
    if (count < 1) return;

    std::unordered_map<std::string, int> perType;
    int messages = 0;
    for (int i = 0; i < count; ++i) {
        const char* proc = hostProcOf(a_machine, all->get(i));
        if (!proc) continue;
        ++perType[proc];
        if (contains(proc, "TutorialMessage")) ++messages;
    }
    // Returns without setting the flag, so a later call counts again as the level fills. Five
    // entries with no message wait; a single TutorialMessage, or eight entries of any kind, is
    // enough.
    if (messages == 0 && count < 8) return;

    writeInt(a_machine, process, "_hostSummaryLogged", 1);
    // Written only along with the summary; until then the world keeps its previous count.
    a_world.tutorialMessageCount = messages;
    const gmVariable levelName = process->getByString(a_machine, "levelName");
    const std::string name = variableText(a_machine, levelName, 255);
    const std::string dir = variableText(a_machine, process->getByString(a_machine, "levelDirName"), 255);
    const gmStringObject* modeText = process->getByString(a_machine, "mode").getStringObject();
    const std::string mode = modeText ? std::string(modeText->getString()).substr(0, 63) : std::string();
    // A mode that is not a string became empty text above and so takes the named-level branch.
    if (levelName.isNull() && mode == "playOnline")
        std::printf("LEVEL ENTITIES: count=%d TutorialMessage=%d level=(streamed online) %s\n", count, messages,
                    a_streamDescription.c_str());
    else
        std::printf("LEVEL ENTITIES: count=%d TutorialMessage=%d level=%s path=%s/%s.json.z\n", count, messages,
                    name.c_str(), dir.c_str(), name.c_str());
    // The map has no fixed order, so the type lines may come out in any sequence.
    for (const auto& [type, number] : perType) {
        if (contains(type.c_str(), "Tutorial")) std::printf("  %s x%d\n", type.c_str(), number);
    }
    std::fflush(stdout);
}

void updatePlayerSpawnReveal(gmMachine* a_machine, WorldState& a_world) {
    gmTableObject* all = a_machine->getGlobals()->getByString(a_machine, "__qb_all").getTableObject();
    if (!all) return;
    // The remembered table is only compared, never read: stamps are unique to the machine.
    if (all == a_world.revealedEntityList && all->changeStamp() == a_world.revealedEntityListStamp) return;

    gmTableObject* spawn = nullptr;
    gmTableObject* player = nullptr;
    // Searches from the end, so the last matching entry of each kind wins. A name containing both
    // parts counts as a spawn point.
    for (int i = all->count() - 1; i >= 0 && !(spawn && player); --i) {
        const gmVariable entry = all->get(i);
        const char* proc = hostProcOf(a_machine, entry);
        if (!proc) continue;
        if (contains(proc, "SpawnPoint")) {
            if (!spawn) spawn = entry.getTableObject();
        } else if (!player && contains(proc, "Trundel_Player")) {
            gmTableObject* candidate = entry.getTableObject();
            // This is where the sleep begins: the call after a reveal finds the flagged player,
            // remembers the list and its stamp, and further calls return at the top until either
            // differs.
            if (hostFlag(a_machine, candidate, "_hostSpawnRevealed", false)) {
                a_world.revealedEntityList = all;
                a_world.revealedEntityListStamp = all->changeStamp();
                return;
            }
            player = candidate;
        }
    }
    if (!spawn || !player) return;
    if (hostFlag(a_machine, player, "_hostSpawnRevealed", false)) return;

    // The spawn scripts may drop either from __qb_all while they run.
    ScriptScopePin pinSpawn(a_machine, spawn);
    ScriptScopePin pinPlayer(a_machine, player);
    const gmVariable spawnValue(spawn);
    // Reads the state member afresh on each use, because beginSpawn may have created or replaced
    // it. The result stays null when there is no state table.
    auto askState = [&] {
        gmVariable state;
        if (spawn->getByString(a_machine, "state").isTable())
            callScriptMethod(a_machine, spawn->getByString(a_machine, "state"), "getState", nullptr, 0, &state);
        return state;
    };
    gmVariable state = askState();
    // No state means the sequence has not begun. Asking again right after beginSpawn lets the
    // trigger test below see the new state in this same step.
    if (state.isNull()) {
        if (!failed(callScriptMethod(a_machine, spawnValue, "beginSpawn", nullptr, 0))) {
            writeInt(a_machine, spawn, "_hostSpawnBegun", 1);
            if (spawn->getByString(a_machine, "state").isTable()) state = askState();
        }
    }
    // The flag is set only after playOnce succeeds, so a failed start is tried again on later
    // calls while the state still matches.
    if (!hostFlag(a_machine, spawn, "startedSpawnAnim", false) &&
        sameState(state, spawn->getByString(a_machine, "TRIGGER_STATEID"))) {
        const gmVariable trigger = spawn->getByString(a_machine, "triggerAnim");
        if (trigger.isTable() && !failed(callScriptMethod(a_machine, trigger, "playOnce", nullptr, 0)))
            writeInt(a_machine, spawn, "startedSpawnAnim", 1);
    }
    if (!hasMethod(a_machine, spawn, "isDone")) return;
    // Stays null if isDone returns nothing, which isSet reads as not done. A failed call also
    // leaves the player hidden, and the next call asks again.
    gmVariable done;
    if (failed(callScriptMethod(a_machine, spawnValue, "isDone", nullptr, 0, &done))) return;
    if (!isSet(done)) return;
    // The entry is the player's behaviour; creation left its entity invisible.
    gmTableObject* entity = player->getByString(a_machine, "Entity").getTableObject();
    // Leaves before the player is marked, so the reveal is tried again once the Entity table
    // exists.
    if (!entity) return;
    writeInt(a_machine, entity, "_hostInvisible", 0);
    writeInt(a_machine, player, "_hostSpawnRevealed", 1);
}
