// The colour script face: COLOUR tables with their 24 methods, COLOUR and
// COLOUR_MakeInterpolatedColour, the ColourManager library and the COLOURSCHEME_* functions.
// Argument failures end a call with status -1 and no message, unless a message is given.
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "data/vfs.h"
#include "graphics/anim_api.h"
#include "graphics/script_graphics.h"
#include "script/log.h"
#include "script/machine.h"
#include "script/native_methods.h"
#include "script/string_object.h"
#include "script/table.h"
#include "script/thread.h"

namespace {

// A channel that is absent or not a number reads as 1, so an empty table reads as opaque white.
// Integers are accepted as well as floats.
float channelOf(gmMachine* a_machine, gmTableObject* a_table, const char* a_name) {
    const gmVariable value = a_table->getByString(a_machine, a_name);
    return value.isNumber() ? value.getFloatOrInt() : 1.0f;
}

// A null table gives the default ColourValue instead of reading channels.
ColourValue readTableColour(gmMachine* a_machine, gmTableObject* a_table) {
    if (!a_table) return {};
    return {channelOf(a_machine, a_table, "r"), channelOf(a_machine, a_table, "g"),
            channelOf(a_machine, a_table, "b"), channelOf(a_machine, a_table, "a")};
}

ColourValue readThisColour(gmThread* a_thread) {
    return readTableColour(a_thread->getMachine(), a_thread->getThis()->getTableObject());
}

// Callers must have checked hasThis first, since the table is used here without a test. The alpha
// in a_colour is ignored and the table keeps its own. Nothing is clamped, so the channels may be
// stored outside 0 to 1.
void writeThisRgb(gmThread* a_thread, const ColourValue& a_colour) {
    gmMachine* machine = a_thread->getMachine();
    gmTableObject* self = a_thread->getThis()->getTableObject();
    self->setByString(machine, "r", gmVariable::makeFloat(a_colour.r));
    self->setByString(machine, "g", gmVariable::makeFloat(a_colour.g));
    self->setByString(machine, "b", gmVariable::makeFloat(a_colour.b));
}

bool hasThis(gmThread* a_thread) {
    return a_thread->getThis()->isTable();
}

// The result is a fresh table, so the make methods built on this leave the colour they are called
// on unchanged.
int pushColour(gmThread* a_thread, const ColourValue& a_colour) {
    a_thread->push(newScriptColour(a_thread->getMachine(), a_colour));
    return GM_OK;
}

// The length of the (r, g, b) vector, not an average: (0.6, 0.8, 0) gives 1.0 and white gives
// about 1.73. Callers use the value without clamping it.
float grayLevel(const ColourValue& a_colour) {
    return std::sqrt(a_colour.r * a_colour.r + a_colour.g * a_colour.g + a_colour.b * a_colour.b);
}

// ---- COLOUR methods. The channel natives read their channel from the function's user datum.

enum Channel : int { kRed = 0, kGreen = 1, kBlue = 2, kAlpha = 3 };
// Indexed by Channel, so the order here must match the enum values.
constexpr const char* kChannelNames[4] = {"r", "g", "b", "a"};

// The channel is a template argument, so each row of kColourMethods is a function of its own.
// Unlike the other channel natives, this one accepts a call without a table and answers 1.
template <Channel C>
int colourGet(gmThread* a_thread) {
    gmTableObject* self = a_thread->getThis()->getTableObject();
    a_thread->pushFloat(self ? channelOf(a_thread->getMachine(), self, kChannelNames[C]) : 1.0f);
    return GM_OK;
}

template <Channel C>
int colourSet(gmThread* a_thread) {
    float value = 0.0f;
    if (!numberAt(a_thread, 0, &value) || !hasThis(a_thread)) return GM_EXCEPTION;
    // Holds the channel in 0 to 1: 1.5 is stored as 1 and -0.2 as 0. A NaN becomes 0, because fmax
    // returns its other operand.
    const float stored = std::fmin(std::fmax(value, 0.0f), 1.0f);
    a_thread->getThis()->getTableObject()->setByString(a_thread->getMachine(), kChannelNames[C],
                                                       gmVariable::makeFloat(stored));
    return GM_OK;
}

template <Channel C>
int colourGetIndexed(gmThread* a_thread) {
    if (!hasThis(a_thread)) return GM_EXCEPTION;
    const float channel =
        channelOf(a_thread->getMachine(), a_thread->getThis()->getTableObject(), kChannelNames[C]);
    // Scales to 0 to 255 without a clamp: a missing channel reads as 1 and gives 255, and a
    // channel above 1 gives more than 255.
    a_thread->pushInt(gmFloatToInt(channel * 255.0f));
    return GM_OK;
}

template <Channel C>
int colourSetIndexed(gmThread* a_thread) {
    float value = 0.0f;
    // NaN and the infinities are refused here, where colourSet would turn them into a value within
    // range.
    if (!hasThis(a_thread) || !numberAt(a_thread, 0, &value) || !std::isfinite(value)) return GM_EXCEPTION;
    // The fraction is dropped before scaling: 127.9 becomes 127 and is stored as about 0.498,
    // while 300 is held at 255 and stored as 1.
    const float whole = std::trunc(std::fmin(std::fmax(value, 0.0f), 255.0f));
    const float stored = std::fmin(std::fmax(whole * 0.003921569f, 0.0f), 1.0f);
    a_thread->getThis()->getTableObject()->setByString(a_thread->getMachine(), kChannelNames[C],
                                                       gmVariable::makeFloat(stored));
    return GM_OK;
}

int colourGetBrightness(gmThread* a_thread) {
    if (!hasThis(a_thread)) return GM_EXCEPTION;
    a_thread->pushFloat(colourBrightness(readThisColour(a_thread)));
    return GM_OK;
}

int colourSetIntensity(gmThread* a_thread) {
    float k = 0.0f;
    if (!hasThis(a_thread) || !numberAt(a_thread, 0, &k)) return GM_EXCEPTION;
    ColourValue colour = readThisColour(a_thread);
    // Works on the stored channels, so repeated calls compound: two calls with 0.5 leave a quarter
    // of the colour. A factor of 2 on 0.8 stores 1.6.
    writeThisRgb(a_thread, {colour.r * k, colour.g * k, colour.b * k, colour.a});
    return GM_OK;
}

int colourMakeWithIntensity(gmThread* a_thread) {
    float k = 0.0f;
    if (!hasThis(a_thread) || !numberAt(a_thread, 0, &k)) return GM_EXCEPTION;
    const ColourValue colour = readThisColour(a_thread);
    // Same product as setIntensity, but the receiver stays as it was and its alpha goes into the
    // new colour.
    return pushColour(a_thread, {k * colour.r, k * colour.g, k * colour.b, colour.a});
}

int colourMakeGrayscale(gmThread* a_thread) {
    if (!hasThis(a_thread)) return GM_EXCEPTION;
    const float level = grayLevel(readThisColour(a_thread));
    // The alpha given here is not stored, because writeThisRgb writes only the three colour
    // channels.
    writeThisRgb(a_thread, {level, level, level, 1.0f});
    return GM_OK;
}

int colourMakeAsGrayscale(gmThread* a_thread) {
    if (!hasThis(a_thread)) return GM_EXCEPTION;
    const ColourValue colour = readThisColour(a_thread);
    const float level = grayLevel(colour);
    // Here alpha does count: the new colour takes it from the receiver.
    return pushColour(a_thread, {level, level, level, colour.a});
}

int colourShade(gmThread* a_thread) {
    float amount = 0.0f;
    if (!hasThis(a_thread) || !numberAt(a_thread, 0, &amount)) return GM_EXCEPTION;
    // Only red, green and blue of the shaded result are kept; colourMakeWithShade below also takes
    // the alpha that shadeColour returns.
    writeThisRgb(a_thread, shadeColour(readThisColour(a_thread), amount));
    return GM_OK;
}

int colourMakeWithShade(gmThread* a_thread) {
    float amount = 0.0f;
    if (!hasThis(a_thread) || !numberAt(a_thread, 0, &amount)) return GM_EXCEPTION;
    return pushColour(a_thread, shadeColour(readThisColour(a_thread), amount));
}

// Component picks the part at compile time: 0 is hue, 1 is saturation and anything else is
// lightness. The HSL values are worked out anew from the channels on each call and are not stored
// in the table.
template <int Component>
int colourGetHsl(gmThread* a_thread) {
    if (!hasThis(a_thread)) return GM_EXCEPTION;
    const ColourValue colour = readThisColour(a_thread);
    const HslValue hsl = rgbToHsl(colour.r, colour.g, colour.b);
    a_thread->pushFloat(Component == 0 ? hsl.h : Component == 1 ? hsl.s : hsl.l);
    return GM_OK;
}

int colourSetHsl(gmThread* a_thread) {
    float h = 0.0f, s = 0.0f, l = 0.0f;
    // All three numbers are read before anything is written, so a bad third argument leaves the
    // colour untouched.
    if (!hasThis(a_thread) || !numberAt(a_thread, 0, &h) || !numberAt(a_thread, 1, &s) ||
        !numberAt(a_thread, 2, &l))
        return GM_EXCEPTION;
    writeThisRgb(a_thread, hslToRgb(h, s, l, 1.0f));
    return GM_OK;
}

// ---- Globals.

int colourConstruct(gmThread* a_thread) {
    // Each absent or non-numeric argument takes its default, so a call with none gives opaque
    // black and one with just 1 gives opaque red. Values are stored as given, without a clamp.
    return pushColour(a_thread, {numberOr(a_thread, 0, 0.0f), numberOr(a_thread, 1, 0.0f),
                                 numberOr(a_thread, 2, 0.0f), numberOr(a_thread, 3, 1.0f)});
}

int colourMakeInterpolated(gmThread* a_thread) {
    float t = 0.0f;
    // Takes exactly the blend amount and two colour tables. Colour names are not accepted here;
    // managerMakeInterpolatedColour takes those.
    if (a_thread->getNumParams() != 3 || !numberAt(a_thread, 0, &t) || !a_thread->paramTable(1) ||
        !a_thread->paramTable(2))
        return GM_EXCEPTION;
    gmMachine* machine = a_thread->getMachine();
    return pushColour(a_thread, blendColoursHsl(t, readTableColour(machine, a_thread->paramTable(1)),
                                                readTableColour(machine, a_thread->paramTable(2))));
}

// ---- ColourManager.

int managerLoad(gmThread* a_thread) {
    ScriptGraphics* graphics = scriptGraphicsOf(a_thread->getMachine());
    if (!graphics) return GM_OK;
    // The argument comes first, then the name remembered from the last load, then the default
    // path.
    std::string path =
        a_thread->paramVar(0).isString() ? a_thread->paramString(0) : graphics->colours.fileName();
    if (path.empty()) path = kDefaultColoursPath;
    // Remembered before the load is tried, so a file that fails to load is still the one
    // managerGetCurrentFilename reports and the next call without an argument retries.
    graphics->colours.fileName() = path;
    // With no archives and no asset folders there is nowhere to read from, so the load is skipped
    // and no error is logged.
    if (graphics->files &&
        !(graphics->files->archives().empty() && graphics->files->assetFolders().empty()) &&
        !loadColoursFile(*graphics, path))
        a_thread->getMachine()->getLog().logEntry("ERROR: Could not load colours %s", path.c_str());
    return GM_OK;
}

int managerGetColour(gmThread* a_thread) {
    // Starts as the default colour and is pushed whatever happens, so the script gets a colour
    // table even without graphics or with an argument that is not a string.
    ColourValue colour;
    ScriptGraphics* graphics = scriptGraphicsOf(a_thread->getMachine());
    if (graphics && a_thread->paramVar(0).isString())
        graphics->colours.lookupScheme(a_thread->paramString(0), colour);
    return pushColour(a_thread, colour);
}

int managerSetColour(gmThread* a_thread) {
    ScriptGraphics* graphics = scriptGraphicsOf(a_thread->getMachine());
    if (!graphics) return GM_OK;
    // The value goes through readColourArg, so it may be a table or the name of another colour.
    // That name is resolved now, and a later change to the other colour does not carry over.
    graphics->colours.set(a_thread->paramString(0, ""), readColourArg(a_thread, 1));
    return GM_OK;
}

int managerGetColourID(gmThread* a_thread) {
    ScriptGraphics* graphics = scriptGraphicsOf(a_thread->getMachine());
    if (!graphics) return GM_OK;
    const std::string name = a_thread->paramString(0, "");
    int id = graphics->colours.idOf(name);
    // Asking for an unknown name registers it with the default colour, so the call can add to the
    // list of names. The id is then looked up again, as set does not hand it back here.
    if (id < 0) {
        graphics->colours.set(name, ColourValue{});
        id = graphics->colours.idOf(name);
    }
    a_thread->pushInt(id);
    return GM_OK;
}

int managerGetColourNames(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    ScriptGraphics* graphics = scriptGraphicsOf(machine);
    // Until it is pushed, the new table is held only by a local variable, and each string
    // allocated in the loop could otherwise start a collection that frees it.
    gmCollectionGuard hold(machine);
    gmTableObject* names = machine->allocTableObject();
    if (graphics) {
        const std::vector<std::string>& all = graphics->colours.names();
        // Keys start at 0 and match the positions that readManagerColour accepts as ids. Without
        // graphics the script gets an empty table.
        for (size_t i = 0; i < all.size(); ++i)
            names->set(machine, static_cast<int>(i), gmVariable(machine->allocStringObject(all[i].c_str())));
    }
    a_thread->pushTable(names);
    return GM_OK;
}

int managerGetCurrentFilename(gmThread* a_thread) {
    ScriptGraphics* graphics = scriptGraphicsOf(a_thread->getMachine());
    a_thread->pushNewString(graphics ? graphics->colours.fileName().c_str() : kDefaultColoursPath);
    return GM_OK;
}

// An id names a colour (scheme-aware); an unknown id or a name not found fails.
bool readManagerColour(gmThread* a_thread, ScriptGraphics& a_graphics, int a_position,
                       ColourValue& a_colour) {
    const gmVariable& value = a_thread->paramVar(a_position);
    // Only integers are ids; a float matches neither branch and fails, even when its value is
    // whole.
    if (value.isInt()) {
        const std::vector<std::string>& names = a_graphics.colours.names();
        const int id = value.getInt();
        // The sign is tested before the cast, since a negative id would turn into a huge unsigned
        // number. With 3 names the valid ids are 0 to 2.
        if (id < 0 || static_cast<size_t>(id) >= names.size()) return false;
        return a_graphics.colours.lookupScheme(names[static_cast<size_t>(id)], a_colour);
    }
    if (value.isString() || value.isTable()) {
        // readColourArg reports no failure, so this branch succeeds for any string or table.
        a_colour = readColourArg(a_thread, a_position);
        return true;
    }
    return false;
}

int managerMakeInterpolatedColour(gmThread* a_thread) {
    ScriptGraphics* graphics = scriptGraphicsOf(a_thread->getMachine());
    const int count = a_thread->getNumParams();
    float t = 0.0f;
    ColourValue a, b;
    // The checks run left to right and stop at the first failure, so neither colour is read unless
    // the count and the blend amount are good.
    if (!graphics || count < 3 || count > 4 || !numberAt(a_thread, 0, &t) ||
        !readManagerColour(a_thread, *graphics, 1, a) || !readManagerColour(a_thread, *graphics, 2, b))
        return GM_EXCEPTION;
    const ColourValue mixed = blendColoursHsl(t, a, b);
    // With three arguments the blend comes back as a new colour table, not clamped here.
    if (count == 3) return pushColour(a_thread, mixed);
    // With a fourth argument the blend is written into that table, clamped to 0 to 1, and the same
    // table is returned. Its alpha is left as it was, and it gains no methods here.
    gmTableObject* target = a_thread->paramTable(3);
    if (!target) return GM_EXCEPTION;
    gmMachine* machine = a_thread->getMachine();
    const auto clamp01 = [](float value) { return std::fmin(std::fmax(value, 0.0f), 1.0f); };
    target->setByString(machine, "r", gmVariable::makeFloat(clamp01(mixed.r)));
    target->setByString(machine, "g", gmVariable::makeFloat(clamp01(mixed.g)));
    target->setByString(machine, "b", gmVariable::makeFloat(clamp01(mixed.b)));
    a_thread->pushTable(target);
    return GM_OK;
}

// ---- COLOURSCHEME_*.

int schemeGetCurrentSchemeId(gmThread* a_thread) {
    ScriptGraphics* graphics = scriptGraphicsOf(a_thread->getMachine());
    // Without graphics the answer is 0, the same number schemeSetColourScheme passes on when its
    // argument is missing.
    a_thread->pushInt(graphics ? graphics->colours.scheme() : 0);
    return GM_OK;
}

int schemeSetColourScheme(gmThread* a_thread) {
    if (ScriptGraphics* graphics = scriptGraphicsOf(a_thread->getMachine()))
        graphics->colours.applyScheme(gmFloatToInt(numberOr(a_thread, 0, 0.0f)));
    return GM_OK;
}

int schemeGetId(gmThread* a_thread) {
    if (!a_thread->paramVar(0).isString()) {
        a_thread->getMachine()->getLog().logEntry("expecting param %d as string", 0);
        return GM_EXCEPTION;
    }
    a_thread->pushInt(schemeRoleIndex(a_thread->paramString(0)));
    return GM_OK;
}

int schemeGetColour(gmThread* a_thread) {
    if (!a_thread->paramVar(0).isString()) {
        a_thread->getMachine()->getLog().logEntry("expecting param %d as string", 0);
        return GM_EXCEPTION;
    }
    ColourValue colour;
    if (ScriptGraphics* graphics = scriptGraphicsOf(a_thread->getMachine()))
        graphics->colours.lookupScheme(kSchemeRoles[schemeRoleIndex(a_thread->paramString(0))], colour);
    return pushColour(a_thread, colour);
}

int schemeSetColour(gmThread* a_thread) {
    const int count = a_thread->getNumParams();
    if (count >= 2) {
        // The draw list is the last argument and the colour starts at position 0, hence the
        // minimum of two. If the last argument is not a table, the call does nothing and still
        // succeeds.
        if (gmTableObject* list = a_thread->paramTable(count - 1)) setDrawListColour(a_thread, list, 0);
    }
    return GM_OK;
}

// The colour of the role named at the position (role 0 for anything else), white when not found.
ColourValue roleColour(gmThread* a_thread, ScriptGraphics& a_graphics, int a_position) {
    // Unlike schemeGetColour, an argument that is not a string is no error here and falls back to
    // role 0.
    const int role =
        a_thread->paramVar(a_position).isString() ? schemeRoleIndex(a_thread->paramString(a_position)) : 0;
    ColourValue colour;
    a_graphics.colours.lookupScheme(kSchemeRoles[role], colour);
    return colour;
}

int schemeSetInterpolatedColour(gmThread* a_thread) {
    const int count = a_thread->getNumParams();
    ScriptGraphics* graphics = scriptGraphicsOf(a_thread->getMachine());
    // The list comes last whether or not an alpha is given: (t, from, to, list) or (t, from, to,
    // alpha, list).
    gmTableObject* listTable = count >= 1 ? a_thread->paramTable(count - 1) : nullptr;
    if (!graphics || count < 4 || !listTable) return GM_OK;
    const ColourValue mixed = blendColoursHsl(numberOr(a_thread, 0, 0.0f), roleColour(a_thread, *graphics, 1),
                                              roleColour(a_thread, *graphics, 2));
    // An alpha counts only when there are at least five arguments and position 3 is not a table.
    // With four, position 3 is the list itself and alpha is 1. The alphas of the two role colours
    // are not used.
    const float alpha = count >= 5 && !a_thread->paramVar(3).isTable() ? numberOr(a_thread, 3, 1.0f) : 1.0f;
    gmMachine* machine = a_thread->getMachine();
    const gmVariable index = listTable->getByString(machine, "_hostListIdx");
    // A missing, non-integer or negative index means list 0, while one past the pool makes the
    // call do nothing.
    int listIndex = index.isInt() ? (index.getInt() < 0 ? 0 : index.getInt()) : 0;
    if (listIndex >= graphics->drawLists.poolSize()) return GM_OK;
    DrawList& list = graphics->drawLists.getDrawList(listIndex);
    const std::array<float, 4> colour{mixed.r, mixed.g, mixed.b, alpha};
    // The top entry is replaced, not pushed, so the depth stays the same for code that pushes and
    // pops around this call. Only an empty stack grows.
    if (list.colourStack.empty())
        list.colourStack.push_back(colour);
    else
        list.colourStack.back() = colour;
    // Follows the colour stack in the same way, so the top flag is 1 along with the new colour.
    if (list.colourSetStack.empty())
        list.colourSetStack.push_back(1);
    else
        list.colourSetStack.back() = 1;
    return GM_OK;
}

int schemeSetGeneratedPaletteColour(gmThread* a_thread) {
    if (a_thread->getNumParams() < 3) return GM_OK;
    gmTableObject* target = a_thread->paramTable(0);
    if (!target) return GM_OK;  // image paths wait for the recoloured textures
    gmMachine* machine = a_thread->getMachine();
    // A table that names a loaded animation gets its palette at once. For any other table the two
    // arguments are only kept in its fields, as passed and not resolved to colours.
    if (namesLoadedAnimation(machine, target)) {
        setAnimationPaletteFromNames(a_thread, 0, 1, 2);
        return GM_OK;
    }
    // Removed before the new fill and outline go in, so that earlier entries do not stay beside
    // them.
    target->removeByString(machine, "_hostPaletteEntries");
    target->setByString(machine, "_hostPaletteFill", a_thread->paramVar(1));
    target->setByString(machine, "_hostPaletteOutline", a_thread->paramVar(2));
    return GM_OK;
}

struct MethodRow {
    const char* name;
    gmNativeFunction native;
};

// newScriptColour puts these on each table it makes. Alpha has a getter but no setter and no
// indexed form, so scripts change it through the "a" field itself.
constexpr MethodRow kColourMethods[] = {
    {"getRed", colourGet<kRed>},
    {"getGreen", colourGet<kGreen>},
    {"getBlue", colourGet<kBlue>},
    {"getAlpha", colourGet<kAlpha>},
    {"setRed", colourSet<kRed>},
    {"setGreen", colourSet<kGreen>},
    {"setBlue", colourSet<kBlue>},
    {"getRedIndexed", colourGetIndexed<kRed>},
    {"getGreenIndexed", colourGetIndexed<kGreen>},
    {"getBlueIndexed", colourGetIndexed<kBlue>},
    {"setRedIndexed", colourSetIndexed<kRed>},
    {"setGreenIndexed", colourSetIndexed<kGreen>},
    {"setBlueIndexed", colourSetIndexed<kBlue>},
    {"getBrightness", colourGetBrightness},
    {"setIntensity", colourSetIntensity},
    {"makeWithIntensity", colourMakeWithIntensity},
    {"makeGrayscale", colourMakeGrayscale},
    {"makeAsGrayscale", colourMakeAsGrayscale},
    {"shade", colourShade},
    {"makeWithShade", colourMakeWithShade},
    {"getHue", colourGetHsl<0>},
    {"getSaturation", colourGetHsl<1>},
    {"getLightness", colourGetHsl<2>},
    {"setHSL", colourSetHsl},
};
// Adding or dropping a row stops the build until this count is changed too.
static_assert(sizeof(kColourMethods) / sizeof(kColourMethods[0]) == 24);

}  // namespace

// On failure *a_out is left as it was, which numberOr relies on to keep its default. Integers are
// converted to float.
bool numberAt(gmThread* a_thread, int a_index, float* a_out) {
    const gmVariable& value = a_thread->paramVar(a_index);
    if (!value.isNumber()) return false;
    *a_out = value.getFloatOrInt();
    return true;
}

float numberOr(gmThread* a_thread, int a_index, float a_default) {
    float value = a_default;
    numberAt(a_thread, a_index, &value);
    return value;
}

// A string is looked up as a colour name under the current scheme, and a table is read by its
// channels. For anything else, or a string when there is no graphics state, the default
// ColourValue is returned and no error is raised.
ColourValue readColourArg(gmThread* a_thread, int a_position) {
    const gmVariable& value = a_thread->paramVar(a_position);
    ColourValue colour;
    if (value.isString()) {
        if (ScriptGraphics* graphics = scriptGraphicsOf(a_thread->getMachine()))
            graphics->colours.lookupScheme(value.getCString(), colour);
        return colour;
    }
    if (gmTableObject* table = value.getTableObject()) return readTableColour(a_thread->getMachine(), table);
    return colour;
}

gmVariable newScriptColour(gmMachine* a_machine, const ColourValue& a_colour) {
    // Taken before the table is allocated: it is held only by a local variable while its fields
    // and methods are added, and those additions may allocate.
    gmCollectionGuard hold(a_machine);
    gmTableObject* table = a_machine->allocTableObject();
    table->setByString(a_machine, "r", gmVariable::makeFloat(a_colour.r));
    table->setByString(a_machine, "g", gmVariable::makeFloat(a_colour.g));
    table->setByString(a_machine, "b", gmVariable::makeFloat(a_colour.b));
    table->setByString(a_machine, "a", gmVariable::makeFloat(a_colour.a));
    // Each colour carries all the methods in its own table, so making one costs four channel
    // fields plus 24 registrations. Scripts that blend every frame pay this for each result.
    for (const MethodRow& row : kColourMethods) registerNativeMethod(a_machine, table, row.name, row.native);
    return gmVariable(table);
}

// False means that there is no file system or the text could not be read. A file with a bad record
// still counts as loaded: the place is printed to stderr and the result is true, so managerLoad
// logs no error for it.
bool loadColoursFile(ScriptGraphics& a_graphics, const std::string& a_path) {
    if (!a_graphics.files) return false;
    std::optional<std::string> text = a_graphics.files->readText(a_path);
    if (!text) return false;
    const ColoursReadResult result = a_graphics.colours.read(*text);
    if (!result.ok)
        std::fprintf(stderr, "colours: %s: unreadable record at line %zu, column %zu; the rest is ignored\n",
                     a_path.c_str(), result.line, result.column);
    return true;
}

// Returns null for a value it does not handle, the same convention scriptGraphicsNative uses to
// move on from drawListNative.
gmNativeFunction colourNative(GraphicsNative a_which) {
    using GN = GraphicsNative;
    switch (a_which) {
        case GN::colourLoad:
            return managerLoad;
        case GN::colourGetColour:
            return managerGetColour;
        case GN::colourSetColour:
            return managerSetColour;
        case GN::colourGetColourID:
            return managerGetColourID;
        case GN::colourGetColourNames:
            return managerGetColourNames;
        case GN::colourGetCurrentFilename:
            return managerGetCurrentFilename;
        case GN::colourMakeInterpolatedColour:
            return managerMakeInterpolatedColour;
        case GN::colour:
            return colourConstruct;
        case GN::colourMakeInterpolated:
            return colourMakeInterpolated;
        case GN::schemeSetColour:
            return schemeSetColour;
        case GN::schemeGetColour:
            return schemeGetColour;
        case GN::schemeGetId:
            return schemeGetId;
        case GN::schemeSetInterpolatedColour:
            return schemeSetInterpolatedColour;
        case GN::schemeSetGeneratedPaletteColour:
            return schemeSetGeneratedPaletteColour;
        case GN::schemeSetColourScheme:
            return schemeSetColourScheme;
        case GN::schemeGetCurrentSchemeId:
            return schemeGetCurrentSchemeId;
        default:
            return nullptr;
    }
}

gmNativeFunction scriptGraphicsNative(GraphicsNative a_which) {
    // Draw-list natives are asked first, so a value known to both lookups would go to them. Null
    // comes back when neither knows it.
    if (gmNativeFunction native = drawListNative(a_which)) return native;
    return colourNative(a_which);
}
