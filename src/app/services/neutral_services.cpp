/*
 * Answers the host's services without a renderer or a physics world, by reading and writing script
 * tables; the native() functions hand out placeholders. What has to be remembered mostly sits on
 * those tables as `_host` members, so separate calls meet there. A pause runs through three of
 * them: markPauseProcess marks one process of the stack, findPausingProcess looks for the mark
 * from the top, and cleanupPauseProcess runs the destructor and takes the mark away. On the
 * physics side, shapeOutlinePoints turns body and shape tables into world points and queryRect
 * joins these into one box per entity.
 */
#include "app/services/neutral_services.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <optional>

#include "app/host_context.h"
#include "app/script/call_helpers.h"
#include "app/script/logging.h"
#include "app/services/placeholder_natives.h"
#include "data/vfs.h"
#include "graphics/core/text_files.h"
#include "script/machine.h"
#include "script/native_methods.h"
#include "script/thread.h"
#include "world/world_state.h"

namespace {

// A null text contains nothing, so callers can pass an entity's missing `_hostProc` straight in.
bool textContains(const gmStringObject* a_text, const char* a_part) {
    return a_text && std::strstr(a_text->getString(), a_part) != nullptr;
}

// The entity table of a behaviour (its Entity), else its process (with `withProcess`), else itself.
gmTableObject* entityTableOf(gmMachine* a_machine, gmTableObject* a_table, bool a_withProcess) {
    gmTableObject* behavior = behaviorOf(a_machine, a_table);
    if (!behavior) return nullptr;
    if (gmTableObject* entity = behavior->getByString(a_machine, "Entity").getTableObject()) return entity;
    if (a_withProcess) {
        if (gmTableObject* process = behavior->getByString(a_machine, "Process").getTableObject())
            return process;
    }
    return behavior;
}

}  // namespace

// Only notes the request in the world state; nothing is loaded here.
void NeutralEntityService::setAutoLoadLevel(const std::string& a_level, const std::string& a_levelPath,
                                            const std::string& a_mode) {
    m_world.autoLoadLevel = a_level;
    m_world.autoLoadLevelPath = a_levelPath;
    m_world.autoLoadMode = a_mode;
}

// Each call advances the generator in the world state, so one extra draw changes what every later
// caller receives.
std::uint32_t NeutralEntityService::nextSharedRandom() {
    return static_cast<std::uint32_t>(m_world.gameSystemGenerator());
}

void NeutralEntityService::reseedRandomGenerators() {
    m_world.reseedRandomGenerators();
}

gmVariable NeutralEntityService::newScriptVector(gmMachine* a_machine, float a_x, float a_y) {
    // Until it is returned, the new table is known only to this local, hence the guard over the
    // whole body.
    gmCollectionGuard hold(a_machine);
    gmTableObject* vector = a_machine->allocTableObject();
    vector->setByString(a_machine, "x", gmVariable::makeFloat(a_x));
    vector->setByString(a_machine, "y", gmVariable::makeFloat(a_y));
    return gmVariable(vector);
}

gmNativeFunction NeutralEntityService::native(EntityNative a_which) {
    return placeholderNative(a_which);
}

// Returns an index into the process stack, or -1. The end of the list is the top, so the highest
// marked process wins; one that is disabled or terminated is passed over and the search goes on
// below it.
int NeutralEntityService::findPausingProcess(gmMachine* a_machine) {
    if (!a_machine) return -1;
    const std::vector<gmVariable>& stack = hostContext(a_machine).processes().stack.entries();
    // The size is made signed first: an empty stack then starts at -1 and skips the loop, and the
    // countdown can go below zero to end.
    for (int i = static_cast<int>(stack.size()) - 1; i >= 0; --i) {
        gmTableObject* process = stack[static_cast<size_t>(i)].getTableObject();
        if (!process) continue;
        gmVariable pause = process->getByString(a_machine, "_hostPauseProcess");
        if (!pause.isNumber() || pause.getFloatOrInt() == 0.0f) continue;
        if (hostFlag(a_machine, process, "_hostEnabled", true) &&
            !hostFlag(a_machine, process, "_hostTerminated", false))
            return i;
    }
    return -1;
}

// Keeps at most one marked process on the stack by clearing every mark before setting the new one.
// With a_flag false it clears them all, not just that of a_process.
void NeutralEntityService::markPauseProcess(gmMachine* a_machine, gmTableObject* a_process, bool a_flag) {
    if (!a_process) return;
    gmTableObject* resolved = a_process;
    // A process may be given by a table that only refers to its behaviour. The behaviour is what
    // is looked up on the stack and marked, and `_hostBehavior` is preferred when both members
    // exist.
    for (const char* name : {"_hostBehavior", "__behavior"}) {
        if (gmTableObject* behavior = a_process->getByString(a_machine, name).getTableObject()) {
            resolved = behavior;
            break;
        }
    }
    const ProcessStack& stack = hostContext(a_machine).processes().stack;
    // Leaves before the clearing loop, so a request for a process that is not on the stack does
    // not cost another one its mark.
    if (a_flag && stack.indexOf(resolved) < 0) return;
    for (const gmVariable& entry : stack.entries()) {
        if (gmTableObject* process = entry.getTableObject())
            process->setByString(a_machine, "_hostPauseProcess", gmVariable::makeInt(0));
    }
    if (!a_flag) return;
    resolved->setByString(a_machine, "_hostPauseProcess", gmVariable::makeInt(1));
    // The clearing loop above does not touch this second flag. A process that loses its mark to
    // another is therefore still recognised by cleanupPauseProcess.
    resolved->setByString(a_machine, "_hostPauseNeedsCleanup", gmVariable::makeInt(1));
}

// Runs the destructor of a pause process at most once, then clears both of its flags. Processes
// that were never marked are left alone.
void NeutralEntityService::cleanupPauseProcess(gmMachine* a_machine, const gmVariable& a_process) {
    gmTableObject* process = a_process.getTableObject();
    if (!process) return;
    if (!hostFlag(a_machine, process, "_hostPauseProcess", false) &&
        !hostFlag(a_machine, process, "_hostPauseNeedsCleanup", false))
        return;
    if (hostFlag(a_machine, process, "_hostPauseDestroyed", false)) return;
    // Set before the call: if the destructor leads back here for the same process, the test above
    // stops it from running a second time.
    process->setByString(a_machine, "_hostPauseDestroyed", gmVariable::makeInt(1));
    const int status = callScriptMethod(a_machine, a_process, "destructor", nullptr, 0);
    // A failing destructor is reported but does not stop the cleanup; the flags below are cleared
    // either way.
    if (status == CALL_EXCEPTION || status == CALL_FAILED) printScriptErrors(a_machine);
    process->setByString(a_machine, "_hostPauseProcess", gmVariable::makeInt(0));
    process->setByString(a_machine, "_hostPauseNeedsCleanup", gmVariable::makeInt(0));
}

// Hands the script a copy of the stack, with index 0 as the bottom. Later changes to the stack do
// not show in it, so it has to be published again after each one.
void NeutralEntityService::publishProcessStack(gmMachine* a_machine) {
    gmCollectionGuard hold(a_machine);
    gmTableObject* published = a_machine->allocTableObject();
    const std::vector<gmVariable>& stack = hostContext(a_machine).processes().stack.entries();
    for (size_t i = 0; i < stack.size(); ++i) published->set(a_machine, static_cast<int>(i), stack[i]);
    a_machine->getGlobals()->setByString(a_machine, "__qb_processStack", gmVariable(published));
}

void NeutralEntityService::bindEntityMethods(gmMachine* a_machine, gmTableObject* a_table,
                                             const char* a_typeName) {
    // The Entity method set comes with the entity model; the type is all that can be told now.
    if (!a_table) return;
    // matchesPlayersOnlyFilter compares against this name, and entityTypeNameOf falls back on it.
    a_table->setByString(a_machine, "_hostEntType", gmVariable(a_machine->allocStringObject(a_typeName)));
}

// Decides whether an iterator should yield an item. The players-only flag is tested before the
// type, so it refuses an item even if its type would match.
bool NeutralEntityService::matchesPlayersOnlyFilter(gmMachine* a_machine, gmTableObject* a_iterator,
                                                    const gmVariable& a_item, const char* a_typeName) {
    gmTableObject* item = a_item.getTableObject();
    if (!item) return false;
    gmTableObject* behavior = behaviorOf(a_machine, item);
    // Without the entity model nothing is a player.
    if (a_iterator && hostFlag(a_machine, a_iterator, "_hostPlayersOnly", false)) return false;
    // No type name, or an empty one, means that no type was asked for and the item passes.
    // Otherwise the names must be equal, including case.
    if (!a_typeName || !*a_typeName) return true;
    gmVariable type = behavior->getByString(a_machine, "_hostEntType");
    return type.isString() && std::strcmp(type.getCString(), a_typeName) == 0;
}

// Takes a snapshot of what the frame needs to know about one entity, so that it need not search
// the table again. A null entity gives the default values. The result holds plain pointers to
// script objects, such as proc and physicsData, and does not own them.
EntityFrameInfo NeutralEntityService::buildEntityFrameInfo(gmMachine* a_machine, int,
                                                           gmTableObject* a_entity) {
    EntityFrameInfo info;
    if (!a_entity) return info;
    info.proc = a_entity->getByString(a_machine, "_hostProc").getStringObject();
    // An entity without a `_hostProc` string is never active, nor is one whose name contains
    // "Process", even if it is enabled.
    info.active = hostFlag(a_machine, a_entity, "_hostEnabled", true) && info.proc &&
                  !textContains(info.proc, "Process");
    info.mainpb = a_entity->getByString(a_machine, "mainpb");
    // Any one of three signs is enough. For `_hostConfigureTried` only the type counts, so an
    // integer 0 there also means configured.
    info.configured = hostFlag(a_machine, a_entity, "_hostCtorRan", false) || !info.mainpb.isNull() ||
                      a_entity->getByString(a_machine, "_hostConfigureTried").isInt();
    if (gmTableObject* entity = entityTableOf(a_machine, a_entity, false))
        info.noUpdate = hostFlag(a_machine, entity, "_hostNoUpdate", false);
    // Voices may belong to the process when there is no Entity, so this lookup accepts a Process
    // table where the ones for noUpdate and sauceBase do not.
    if (gmTableObject* owner = entityTableOf(a_machine, a_entity, true))
        info.ownsVoices = owner->getByString(a_machine, "_hostOwnedVoices").isTable();
    info.hasUpdate = a_entity->getByString(a_machine, "update").isFunction();
    info.hasPostUpdate = a_entity->getByString(a_machine, "postUpdate").isFunction();
    info.tutorialMessage = textContains(info.proc, "TutorialMessage");
    info.physicsData = a_entity->getByString(a_machine, "PhysicsData").getTableObject();
    if (gmTableObject* entity = entityTableOf(a_machine, a_entity, false))
        info.sauceBase = hostFlag(a_machine, entity, "_hostSauceBase", false);
    info.hasDraw = a_entity->getByString(a_machine, "draw").isFunction();
    info.hasDrawStatic = a_entity->getByString(a_machine, "drawStatic").isFunction();
    info.hasIdleAnimData = a_entity->getByString(a_machine, "idleAnimData").isTable();
    info.tutorialGraphics = textContains(info.proc, "TutorialGraphics");
    // This name must match in full, unlike the substring tests above.
    info.invaderPlatform =
        info.proc && std::strcmp(info.proc->getString(), "Trundel_EntityPacks_InvaderPlatform") == 0;
    return info;
}

// Creates the two global scratch tables if they are missing or hold something other than a table.
// Existing ones stay, along with their contents, so repeated calls do no harm to them.
void NeutralGraphicsService::ensureGroundScratchTables(gmMachine* a_machine) {
    gmTableObject* globals = a_machine->getGlobals();
    for (const char* name : {"g_GroundResizeNoRotate_tmpVerts", "g_TriangleGround_tmpVerts"}) {
        if (!globals->getByString(a_machine, name).isTable())
            globals->setByString(a_machine, name, gmVariable(a_machine->allocTableObject()));
    }
}

// Reuses the table's texture member or creates it, then brings its fields up to date. Width and
// height are overwritten on every call, but an empty a_path leaves the old path standing.
gmTableObject* NeutralGraphicsService::ensureTextureMember(gmMachine* a_machine, gmTableObject* a_table,
                                                           const std::string& a_path, float a_width,
                                                           float a_height) {
    gmTableObject* texture = a_table->getByString(a_machine, "texture").getTableObject();
    if (!texture) {
        texture = a_machine->allocTableObject();
        // The new table is attached before the path string is allocated, so it is already
        // reachable through a_table by then.
        a_table->setByString(a_machine, "texture", gmVariable(texture));
    }
    if (!a_path.empty()) texture->setByString(a_machine, "path", gmVariable(a_machine->allocStringObject(a_path.c_str())));
    texture->setByString(a_machine, "w", gmVariable::makeFloat(a_width));
    texture->setByString(a_machine, "h", gmVariable::makeFloat(a_height));
    // Makes sure the handle ends up as an integer: an int is kept, a float such as 3.7 becomes 3,
    // and a missing or other value becomes 0.
    const gmVariable held = texture->getByString(a_machine, "handle");
    int handle = 0;
    if (held.isInt()) handle = held.getInt();
    // Out of range (or NaN) holds no texture.
    else if (held.isFloat() && held.getFloat() > -2147483648.0f && held.getFloat() < 2147483648.0f)
        handle = static_cast<int>(held.getFloat());
    texture->setByString(a_machine, "handle", gmVariable::makeInt(handle));
    return texture;
}

// Gives the member table an x and a y without overwriting those it has. A missing axis takes the
// matching size if that is a number, else the default: {w = 40} with defaults 10 and 20 ends with
// x = 40 and y = 20.
void NeutralGraphicsService::ensureDimensionsMember(gmMachine* a_machine, gmTableObject* a_table,
                                                    const char* a_member, float a_defaultX, float a_defaultY) {
    gmTableObject* dimensions = a_table->getByString(a_machine, a_member).getTableObject();
    if (!dimensions) {
        dimensions = a_machine->allocTableObject();
        a_table->setByString(a_machine, a_member, gmVariable(dimensions));
    }
    auto fill = [&](const char* a_axis, const char* a_size, float a_default) {
        // Anything but null counts as already set, even a value that is not a number.
        if (!dimensions->getByString(a_machine, a_axis).isNull()) return;
        const gmVariable size = dimensions->getByString(a_machine, a_size);
        dimensions->setByString(a_machine, a_axis, size.isNumber() ? size : gmVariable::makeFloat(a_default));
    };
    fill("x", "w", a_defaultX);
    fill("y", "h", a_defaultY);
}

// The components are stored as given, with no clamping or scaling.
gmVariable NeutralGraphicsService::newScriptColour(gmMachine* a_machine, float a_r, float a_g, float a_b,
                                                   float a_a) {
    gmTableObject* colour = a_machine->allocTableObject();
    colour->setByString(a_machine, "r", gmVariable::makeFloat(a_r));
    colour->setByString(a_machine, "g", gmVariable::makeFloat(a_g));
    colour->setByString(a_machine, "b", gmVariable::makeFloat(a_b));
    colour->setByString(a_machine, "a", gmVariable::makeFloat(a_a));
    return gmVariable(colour);
}

// Calls the list's own "print" method with six arguments; a_text, a_y and a_size fill three of
// them and the rest are fixed. Anything but a table is ignored.
void NeutralGraphicsService::callScriptPrint(gmMachine* a_machine, const gmVariable& a_list,
                                             const std::string& a_text, float a_y, float a_size) {
    if (!a_list.isTable()) return;
    gmVariable args[6];
    {
        // The guard covers only the building of the arguments and has ended by the time the script
        // method runs.
        gmCollectionGuard hold(a_machine);
        args[0] = gmVariable::makeFloat(0.0f);
        args[1] = gmVariable::makeFloat(a_y);
        args[2] = gmVariable::makeFloat(0.0f);
        args[3] = gmVariable(a_machine->allocStringObject(a_text.c_str(), static_cast<int>(a_text.size())));
        args[4] = gmVariable::makeFloat(a_size);
        args[5] = gmVariable::makeInt(2);
    }
    callScriptMethod(a_machine, a_list, "print", args, 6);
}

gmNativeFunction NeutralGraphicsService::videoHelperNative(VideoHelper) {
    // Nothing can be drawn without a renderer.
    return gmNativeNoResult;
}

gmNativeFunction NeutralGraphicsService::native(GraphicsNative a_which) {
    return placeholderNative(a_which);
}

// Reads the extra strings once. localisedText does not start this itself and finds nothing until
// it has happened.
void NeutralGraphicsService::loadExtraStrings() {
    if (m_extraStringsLoaded) return;
    // With nothing mounted yet, it leaves without setting the flag, so a later call can still load
    // the file.
    if (m_vfs.archives().empty() && m_vfs.assetFolders().empty()) return;
    // Set before the read, so a file that is not there is looked for once and not on every call.
    m_extraStringsLoaded = true;
    std::optional<std::string> text = m_vfs.readText("localization/ExtraStrings.gm");
    if (!text) return;
    scanExtraStrings(*text, m_extraStrings);
}

// Null means that there is no replacement. The pointer leads into the map entry itself, so it must
// not be kept beyond the life of that entry.
const std::string* NeutralGraphicsService::localisedText(const std::string& a_text) {
    auto found = m_extraStrings.find(a_text);
    return found == m_extraStrings.end() ? nullptr : &found->second;
}

void NeutralGraphicsService::normaliseButtonTags(std::string& a_text) {
    ::normaliseButtonTags(a_text);
}

// Tries the path as given, then its "en" form, then the Zol_ variant of each, and returns the
// first that exists. If none does, the path comes back unchanged, so a result is no proof that the
// file is there.
std::string NeutralGraphicsService::resolveAssetPath(const std::string& a_path) {
    if (a_path.empty() || (m_vfs.archives().empty() && m_vfs.assetFolders().empty())) return a_path;
    if (m_vfs.exists(a_path)) return a_path;
    const size_t slash = a_path.rfind('/');
    // The language folder goes directly before the file name: "a/b.png" becomes "a/en/b.png", and
    // "b.png" becomes "en/b.png".
    const std::string language = slash == std::string::npos
                                     ? "en/" + a_path
                                     : a_path.substr(0, slash + 1) + "en/" + a_path.substr(slash + 1);
    if (m_vfs.exists(language)) return language;
    // Data under Trundel/ has a console variant under Zol_Trundel/.
    for (const std::string* candidate : {&a_path, &language}) {
        // "Trundel/x.png" is tried as "Zol_Trundel/x.png". Only a path that begins with the folder
        // qualifies, not one that has it further in.
        if (candidate->starts_with("Trundel/") && m_vfs.exists("Zol_" + *candidate))
            return "Zol_" + *candidate;
    }
    return a_path;
}

gmNativeFunction NeutralPhysicsHostService::native(PhysicsNative a_which) {
    return placeholderNative(a_which);
}

// Asking for the list also creates it: a missing bodies member, or one that is not a table, is
// replaced by a new empty table. Only a null a_physicsData gives null.
gmTableObject* NeutralPhysicsHostService::physicsDataBodies(gmMachine* a_machine, gmTableObject* a_physicsData) {
    if (!a_physicsData) return nullptr;
    if (gmTableObject* bodies = a_physicsData->getByString(a_machine, "bodies").getTableObject()) return bodies;
    gmTableObject* bodies = a_machine->allocTableObject();
    a_physicsData->setByString(a_machine, "bodies", gmVariable(bodies));
    return bodies;
}

namespace {

// A missing member or one of another type reads as 0. The table itself must not be null.
float numberMember(gmMachine* a_machine, gmTableObject* a_table, const char* a_name) {
    const gmVariable value = a_table->getByString(a_machine, a_name);
    return value.isNumber() ? value.getFloatOrInt() : 0.0f;
}

}  // namespace

// Gives one outline vertex per call, in world coordinates. False means that there is no such
// vertex, which lets a caller count up from 0 until it stops; a_x and a_y are written only on
// success.
bool NeutralPhysicsHostService::shapeOutlinePoints(gmMachine* a_machine, gmTableObject* a_body,
                                                   gmTableObject* a_shape, int a_vertex,
                                                   bool a_centreForCircle, float* a_x, float* a_y) {
    if (!a_shape || !a_body || a_vertex < 0) return false;
    float vx = 0.0f, vy = 0.0f;
    if (gmTableObject* poly = a_shape->getByString(a_machine, "poly").getTableObject()) {
        gmTableObject* point = a_vertex < poly->count() ? poly->get(a_vertex).getTableObject() : nullptr;
        if (!point) return false;
        vx = numberMember(a_machine, point, "x");
        vy = numberMember(a_machine, point, "y");
    } else if (hostFlag(a_machine, a_shape, "box", false)) {
        if (a_vertex > 3) return false;
        const float hw = numberMember(a_machine, a_shape, "w") / 2.0f;
        const float hh = numberMember(a_machine, a_shape, "h") / 2.0f;
        // The corners go round the box: 0 is (-hw, -hh), 1 is (hw, -hh), 2 is (hw, hh) and 3 is
        // (-hw, hh).
        vx = a_vertex == 0 || a_vertex == 3 ? -hw : hw;
        vy = a_vertex < 2 ? -hh : hh;
    } else if (!(a_centreForCircle && a_vertex == 0)) {
        // A circle has no vertices. It answers only for vertex 0 when the caller asks for the
        // centre, and vx and vy then stay 0.
        return false;
    }
    const float angle = numberMember(a_machine, a_body, "ang");
    const float c = std::cos(angle), s = std::sin(angle);
    // The shape's offset is in body coordinates, so it is added before the turn. With the body at
    // (10, 0) turned a quarter, an offset of 1 and a vertex at (1, 0) give (2, 0) and then (10,
    // 2).
    const float lx = numberMember(a_machine, a_shape, "x") + vx,
                ly = numberMember(a_machine, a_shape, "y") + vy;
    *a_x = numberMember(a_machine, a_body, "x") + lx * c - ly * s;
    *a_y = numberMember(a_machine, a_body, "y") + lx * s + ly * c;
    return true;
}

// Walks the global entity list and collects those whose bounding box meets the rectangle,
// returning whether there were any. The test is on the box round all shapes of an entity, so a
// candidate may still have no shape inside the rectangle.
bool NeutralPhysicsHostService::queryRect(gmMachine* a_machine, float a_minX, float a_minY, float a_maxX,
                                          float a_maxY, std::vector<RectCandidate>& a_out) {
    a_out.clear();
    gmTableObject* all = a_machine->getGlobals()->getByString(a_machine, "__qb_all").getTableObject();
    if (!all) return false;
    const int count = all->count();
    for (int i = 0; i < count; ++i) {
        gmTableObject* entity = all->get(i).getTableObject();
        if (!entity) continue;
        gmTableObject* physicsData =
            behaviorOf(a_machine, entity)->getByString(a_machine, "PhysicsData").getTableObject();
        gmTableObject* bodies =
            physicsData ? physicsData->getByString(a_machine, "bodies").getTableObject() : nullptr;
        if (!bodies) continue;
        // The box starts inside out, so the first point taken sets all four sides. hasBounds stays
        // false for an entity without usable shapes, which keeps it out of the result.
        RectCandidate bounds{entity, false, INFINITY, INFINITY, -INFINITY, -INFINITY};
        auto take = [&](float a_x, float a_y, float a_r) {
            bounds.hasBounds = true;
            bounds.minX = std::min(bounds.minX, a_x - a_r);
            bounds.minY = std::min(bounds.minY, a_y - a_r);
            bounds.maxX = std::max(bounds.maxX, a_x + a_r);
            bounds.maxY = std::max(bounds.maxY, a_y + a_r);
        };
        // Bodies are counted, so a hole in the list is skipped, whereas the shape list below ends
        // at its first entry that is not a table.
        for (int b = 0; b < bodies->count(); ++b) {
            gmTableObject* body = bodies->get(b).getTableObject();
            gmTableObject* shapes =
                body ? body->getByString(a_machine, "_hostShapes").getTableObject() : nullptr;
            if (!shapes) continue;
            for (int k = 0; gmTableObject* shape = shapes->get(k).getTableObject(); ++k) {
                float x, y;
                // A shape with neither a poly table nor the box flag counts as a circle, and is
                // taken by its centre and radius instead of its vertices.
                const bool circle = !shape->getByString(a_machine, "poly").isTable() &&
                                    !hostFlag(a_machine, shape, "box", false);
                if (circle) {
                    if (shapeOutlinePoints(a_machine, body, shape, 0, true, &x, &y))
                        take(x, y, numberMember(a_machine, shape, "r"));
                    continue;
                }
                for (int v = 0; shapeOutlinePoints(a_machine, body, shape, v, false, &x, &y); ++v)
                    take(x, y, 0.0f);
            }
        }
        // Touching counts, and 0.02 is allowed on each side: a box ending at 1.00 still meets a
        // rectangle that starts at 1.01.
        if (bounds.hasBounds && a_maxX >= bounds.minX - 0.02f && bounds.maxX + 0.02f >= a_minX &&
            a_maxY >= bounds.minY - 0.02f && bounds.maxY + 0.02f >= a_minY)
            a_out.push_back(bounds);
    }
    return !a_out.empty();
}

// The entry is always written, also for a null list, and the result tells whether it is a table.
bool NeutralPhysicsHostService::entityAt(gmMachine*, gmTableObject* a_all, int a_index, gmVariable* a_entry) {
    *a_entry = a_all ? a_all->get(a_index) : gmVariable();
    return a_entry->isTable();
}

gmNativeFunction NeutralAudioService::native(AudioNative a_which) {
    return placeholderNative(a_which);
}

void registerPlaceholderOnlineApi(gmMachine* a_machine) {
    // Rows with an OnlineNative value use the same placeholder that native() gives for it, so both
    // ways of reaching a function agree. The other rows have a fixed answer or none.
    const gmFunctionEntry rows[] = {
        {"OnlineCoordinator_GoOnline", placeholderNative(OnlineNative::goOnline), nullptr},
        {"OnlineCoordinator_GoOffline", placeholderNative(OnlineNative::goOffline), nullptr},
        {"OnlineCoordinator_IsOnline", placeholderNative(OnlineNative::isOnline), nullptr},
        {"OnlineCoordinator_IsOffline", placeholderNative(OnlineNative::isOffline), nullptr},
        {"OnlineCoordinator_IsConnecting", placeholderNative(OnlineNative::isConnecting), nullptr},
        {"OnlineCoordinator_IsWaitingForEulaAcceptance", placeholderNative(OnlineNative::isWaitingForEula),
         nullptr},
        {"OnlineCoordinator_IsLoggedIntoPlatform", placeholderNative(OnlineNative::isLoggedIntoPlatform),
         nullptr},
        {"OnlineCoordinator_GetLastError", placeholderNative(OnlineNative::getLastError), nullptr},
        {"OnlineCoordinator_GetOnlineID", placeholderNative(OnlineNative::getOnlineID), nullptr},
        {"OnlineCoordinator_HasChatPermissions", gmNativeReturnOne, nullptr},
        {"OnlineCoordinator_IsReadyGoOffline", gmNativeReturnOne, nullptr},
        {"OnlineCoordinator_IsSendQueueFull", gmNativeReturnZero, nullptr},
        {"Network_ActivityStreamPost", gmNativeReturnZero, nullptr},
        {"Network_GetNetworkLanguageCode", placeholderNative(OnlineNative::getNetworkLanguageCode), nullptr},
        {"Network_SetNetworkLanguageFont", gmNativeNoResult, nullptr},
        {"Network_ClearNetworkLanguageFont", gmNativeNoResult, nullptr},
        {"Network_WebBrowserLaunch", gmNativeNoResult, nullptr},
    };
    for (const gmFunctionEntry& row : rows) a_machine->registerLibrary(&row, 1);
}

void NeutralOnlineService::registerOnlineApi(gmMachine* a_machine) { registerPlaceholderOnlineApi(a_machine); }

gmNativeFunction NeutralOnlineService::native(OnlineNative a_which) {
    return placeholderNative(a_which);
}

gmNativeFunction NeutralShellService::native(ShellNative a_which) {
    return placeholderNative(a_which);
}

// Asks the script's getIsVehicle and remembers the answer on the entity, so that the script is not
// called again for every query.
bool NeutralEntityService::entityIsVehicle(gmMachine* a_machine, gmTableObject* a_entity) {
    if (!a_entity) return false;
    gmTableObject* owner = a_entity;
    gmFunctionObject* query = a_entity->getByString(a_machine, "getIsVehicle").getFunctionObject();
    if (!query) {
        // The entity's own function comes first, then its behaviour's. The owner changes along
        // with it because the function is called with the table it was found on as its object.
        owner = behaviorOf(a_machine, a_entity);
        if (owner) query = owner->getByString(a_machine, "getIsVehicle").getFunctionObject();
    }
    if (!query) return false;
    const gmVariable remembered = a_entity->getByString(a_machine, "_hostVehicleQuery");
    // The remembered answer counts only for the function that gave it. If the script puts another
    // getIsVehicle in place, the objects differ and the question is asked again.
    if (remembered.getFunctionObject() == query)
        return scriptValueIsTrue(a_entity->getByString(a_machine, "_hostIsVehicle"));
    gmVariable answer;
    const int status = callScriptFunction(a_machine, query, gmVariable(owner), nullptr, 0, &answer);
    bool vehicle = false;
    // A failed call counts as no vehicle. That answer is remembered too, so the same function does
    // not report its error on every query.
    if (status == CALL_EXCEPTION || status == CALL_FAILED)
        printScriptErrors(a_machine);
    else
        vehicle = scriptValueIsTrue(answer);
    a_entity->setByString(a_machine, "_hostVehicleQuery", gmVariable(query));
    a_entity->setByString(a_machine, "_hostIsVehicle", gmVariable::makeInt(vehicle ? 1 : 0));
    return vehicle;
}

// Unlike entityTableOf with a_withProcess set, this never answers with a Process table: it is the
// Entity or the behaviour itself.
gmTableObject* NeutralEntityService::entityOf(gmMachine* a_machine, gmTableObject* a_table) {
    gmTableObject* behavior = behaviorOf(a_machine, a_table);
    if (!behavior) return nullptr;
    gmTableObject* entity = behavior->getByString(a_machine, "Entity").getTableObject();
    return entity ? entity : behavior;
}

// Never returns null: "entity" stands in when no name is found. The configured entType comes
// first, then the entity's own members in the order of the list below.
const char* NeutralEntityService::entityTypeNameOf(gmMachine* a_machine, gmTableObject* a_entity) {
    auto text = [&](gmTableObject* table, const char* key) -> const char* {
        gmStringObject* string = table ? table->getByString(a_machine, key).getStringObject() : nullptr;
        // An empty string counts as missing, so the search goes on to the next member.
        return string && string->getString()[0] ? string->getString() : nullptr;
    };
    if (!a_entity) return "entity";
    if (const char* name = text(a_entity->getByString(a_machine, "configureData").getTableObject(), "entType"))
        return name;
    for (const char* key : {"_hostProc", "_hostEntType", "name"}) {
        if (const char* name = text(a_entity, key)) return name;
    }
    return "entity";
}

// The mark may be on the table itself or on its Entity. A null table is no player.
bool NeutralEntityService::entityIsPlayer(gmMachine* a_machine, gmTableObject* a_table) {
    auto player = [&](gmTableObject* table) {
        const gmVariable value = table->getByString(a_machine, "_hostPlayer");
        // Only an int or a float can mark a player; any other type counts as unmarked.
        return value.isInt() ? value.getInt() != 0 : value.isFloat() && !(value.getFloat() == 0.0f);
    };
    if (!a_table) return false;
    if (player(a_table)) return true;
    gmTableObject* entity = a_table->getByString(a_machine, "Entity").getTableObject();
    return entity && player(entity);
}

namespace {

// Leaves *a_out alone when the value is no number, which is how numberOrDefault keeps its default.
bool numberValue(const gmVariable& a_value, float* a_out) {
    if (a_value.isInt()) *a_out = static_cast<float>(a_value.getInt());
    else if (a_value.isFloat()) *a_out = a_value.getFloat();
    else return false;
    return true;
}

float numberOrDefault(const gmVariable& a_value, float a_default) {
    float value = a_default;
    numberValue(a_value, &value);
    return value;
}

}  // namespace

// Reads a point given either as one table or as two loose numbers, and returns false only when the
// position is past the last parameter. It does not tell how many parameters it used, so the caller
// has to step on by one or two itself.
bool NeutralEntityService::readListPoint(gmThread* a_thread, int a_position, float* a_x, float* a_y) {
    if (a_position >= a_thread->getNumParams()) return false;
    const gmVariable& value = a_thread->paramVar(a_position);
    gmMachine* machine = a_thread->getMachine();
    if (gmTableObject* table = value.getTableObject()) {
        *a_x = numberOrDefault(table->getByString(machine, "x"), 0.0f);
        *a_y = numberOrDefault(table->getByString(machine, "y"), 0.0f);
        return true;
    }
    // The second number may be missing and is then 0: with parameters (3, 4), position 0 gives (3,
    // 4) and position 1 gives (4, 0).
    if (!numberValue(value, a_x)) *a_x = 0.0f;
    *a_y = a_position + 1 < a_thread->getNumParams() ? numberOrDefault(a_thread->paramVar(a_position + 1), 0.0f)
                                                     : 0.0f;
    return true;
}

// Accepts a vector table, a single number or two numbers. A single number is taken as the angle
// itself and returned unchanged; no parameters give 0.
float NeutralEntityService::vectorAngle(gmThread* a_thread) {
    const int count = a_thread->getNumParams();
    if (count == 0) return 0.0f;
    const gmVariable& first = a_thread->paramVar(0);
    if (gmTableObject* table = first.getTableObject()) {
        gmMachine* machine = a_thread->getMachine();
        const float x = numberOrDefault(table->getByString(machine, "x"), 1.0f);
        const float y = numberOrDefault(table->getByString(machine, "y"), 0.0f);
        // A vector of almost no length has no direction to measure, so x is returned instead. A
        // missing x counts as 1, so an empty table gives an angle of 0.
        return std::hypot(x, y) > 1e-6f ? std::atan2(y, x) : x;
    }
    if (count == 1) return numberOrDefault(first, 0.0f);
    const float x = numberOrDefault(first, 1.0f);
    float y;
    // A second parameter that is no number counts as 0, which gives 0 for a positive x and half a
    // turn for a negative one.
    return numberValue(a_thread->paramVar(1), &y) ? std::atan2(y, x) : std::atan2(0.0f, x);
}

void NeutralEntityService::changeCurrentScreen(gmMachine* a_machine, const gmVariable& a_level, int a_x,
                                               int a_y) {
    gmTableObject* level = a_level.getTableObject();
    if (!level) return;
    // Both coordinates are stored before enterCurrentScreen is called, so the method already finds
    // the new screen on the level.
    level->setByString(a_machine, "currentScreenX", gmVariable::makeInt(a_x));
    level->setByString(a_machine, "currentScreenY", gmVariable::makeInt(a_y));
    if (callScriptMethod(a_machine, a_level, "enterCurrentScreen", nullptr, 0) == CALL_EXCEPTION)
        printScriptErrors(a_machine);
}

// Either of two flags will do, on the table itself or on its Entity, so a behaviour counts as
// deleted along with its entity.
bool NeutralEntityService::isEntityDeleted(gmMachine* a_machine, gmTableObject* a_table) {
    auto deleted = [&](gmTableObject* table) {
        return hostFlag(a_machine, table, "_hostDeleted", false) || hostFlag(a_machine, table, "_hostDelete", false);
    };
    if (!a_table) return false;
    if (deleted(a_table)) return true;
    gmTableObject* entity = a_table->getByString(a_machine, "Entity").getTableObject();
    return entity && deleted(entity);
}

// The bottom of the stack counts as the game. Only when the stack is empty, or its first entry is
// no table, does the global `__qb_active` answer, and that can give null.
gmTableObject* NeutralEntityService::gameProcess(gmMachine* a_machine) {
    const ProcessStack& stack = hostContext(a_machine).processes().stack;
    if (!stack.empty()) {
        if (gmTableObject* bottom = stack.entries().front().getTableObject()) return bottom;
    }
    return a_machine->getGlobals()->getByString(a_machine, "__qb_active").getTableObject();
}

// Looks in the list of live entities first and, if asked to, among the pending ones after it.
gmTableObject* NeutralEntityService::findEntityByObjectID(gmMachine* a_machine, int a_id, bool a_includePending) {
    gmTableObject* globals = a_machine->getGlobals();
    const char* const lists[] = {"__qb_entitiesByObjectID", "__qb_pendingEntityObjectIDs"};
    for (int i = 0; i < (a_includePending ? 2 : 1); ++i) {
        gmTableObject* byId = globals->getByString(a_machine, lists[i]).getTableObject();
        gmTableObject* found = byId ? byId->get(a_id).getTableObject() : nullptr;
        // A deleted entity does not end the search, so a pending one with the same id can still be
        // found.
        if (found && !hostFlag(a_machine, found, "_hostDeleted", false)) return found;
    }
    return nullptr;
}
