/*
 * Gives scripts the Video library, with its texture and palette objects, on top of TextureCache. A
 * native reads its arguments from the script thread, reaches the cache through the host's graphics
 * service, and answers with a number or a new table. Texture tables carry their path, size and
 * handle along with "_host" members, which the methods bound on them read back from `this` later.
 * Palette objects likewise store packed colours that the cache reads when it colours an image.
 * Registration fills the Video table in a fixed order, and the functions at the end let host code
 * build or complete the same kind of texture table.
 */
#include "graphics/video_api.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

#include "app/host_context.h"
#include "graphics/core/colour_maths.h"
#include "graphics/core/two_colour_palette.h"
#include "graphics/script_graphics.h"
#include "graphics/game_graphics_service.h"
#include "graphics/sprites/png_texture.h"
#include "graphics/texture_cache.h"
#include "script/host_params.h"
#include "script/machine.h"
#include "script/native_methods.h"
#include "script/table.h"
#include "script/thread.h"

namespace {

constexpr float kMissingSide = 128.0f;

// Null means there is no host or the graphics service is of another type, which the dynamic_cast
// detects. Callers must handle that, mostly by returning without a result or with a default.
GameGraphicsService* gameGraphicsOf(gmMachine* a_machine) {
    if (!a_machine || !a_machine->getHost()) return nullptr;
    return dynamic_cast<GameGraphicsService*>(hostContext(a_machine).services().graphics);
}

TextureCache* cacheOf(gmThread* a_thread) {
    GameGraphicsService* graphics = gameGraphicsOf(a_thread->getMachine());
    return graphics ? &graphics->textures() : nullptr;
}

const FileAreas* saveAreasOf(gmMachine* a_machine) {
    return a_machine->getHost() ? &hostContext(a_machine).data().areas : nullptr;
}

// Towards zero; NaN and values past the int range count as the smallest int.
std::int32_t truncated(const gmVariable& a_value) {
    if (a_value.isInt()) return a_value.getInt();
    const double value = a_value.getFloat();
    // The lower bound is one below the smallest int because truncation moves towards zero:
    // -2147483648.5 still fits. A double holds both bounds exactly, and the negated test also
    // catches NaN, for which each comparison is false.
    if (!(value > -2147483649.0 && value < 2147483648.0)) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

// Mode 0 selects images from saves and downloads. The number is truncated first, so 0.5 counts as
// 0, while a missing or non-numeric mode means game data.
bool isSavedImageMode(gmThread* a_thread, int a_index) {
    if (a_thread->getNumParams() <= a_index) return false;
    const gmVariable& mode = a_thread->paramVar(a_index);
    return mode.isNumber() && truncated(mode) == 0;
}

// A first argument that is not a string becomes an empty name, which the cache treats as an image
// that cannot be found.
std::string nameArgument(gmThread* a_thread) {
    const gmVariable& name = a_thread->paramVar(0);
    return name.isString() ? std::string(gmTextOf(name.getStringObject())) : std::string();
}

gmTableObject* thisTable(gmThread* a_thread) {
    return a_thread->getThis()->getTableObject();
}

void setFloat(gmMachine* a_machine, gmTableObject* a_table, const char* a_name, float a_value) {
    a_table->setByString(a_machine, a_name, gmVariable::makeFloat(a_value));
}
void setInt(gmMachine* a_machine, gmTableObject* a_table, const char* a_name, int a_value) {
    a_table->setByString(a_machine, a_name, gmVariable::makeInt(a_value));
}
void setText(gmMachine* a_machine, gmTableObject* a_table, const char* a_name, const std::string& a_text) {
    a_table->setByString(
        a_machine, a_name,
        gmVariable(a_machine->allocStringObject(a_text.c_str(), static_cast<int>(a_text.size()))));
}

struct MethodRow {
    const char* name;
    gmNativeFunction native;
};

constexpr MethodRow kTextureMethods[] = {
    {"isValid", textureIsValid},
    {"getDimensions", textureGetDimensions},
    {"getTextureExt", textureGetTextureExt},
    {"getResizeFactor", textureGetResizeFactor},
};

// Tables from save requests and online images are bound without getSubTexture; those from
// Video.getTexture have it.
void bindTextureMethods(gmMachine* a_machine, gmTableObject* a_table, bool a_withSubTexture) {
    for (const MethodRow& row : kTextureMethods)
        registerNativeMethod(a_machine, a_table, row.name, row.native);
    if (a_withSubTexture) registerNativeMethod(a_machine, a_table, "getSubTexture", textureGetSubTexture);
}

// The table a saved image is shown by; `name` is stored as its key when it is an entry.
gmTableObject* savedTextureTable(gmMachine* a_machine, const SavedTexture& a_info, const std::string& a_name,
                                 float a_w, float a_h) {
    // Nothing refers to this table yet and the setters below may allocate, so callers hold a
    // gmCollectionGuard until they have handed it on.
    gmTableObject* table = a_machine->allocTableObject();
    setFloat(a_machine, table, "w", a_w);
    setFloat(a_machine, table, "h", a_h);
    setInt(a_machine, table, "handle", a_info.texture);
    setInt(a_machine, table, "_hostTextureValid", a_info.valid ? 1 : 0);
    // Generation 0 marks a placeholder or an unnamed image. Without a stored key,
    // unloadTextureByHandle finds nothing to unload for such a table.
    if (a_info.generation != 0) {
        setText(a_machine, table, "_hostSavedTextureKey", a_name);
        setInt(a_machine, table, "_hostSavedTextureGeneration", a_info.generation);
    }
    return table;
}

// Halves the reported size when resolving added the prefix itself: "a.png" found as "Zol_a.png"
// gives 0.5, but a script that asks for "Zol_a.png" by that name gets 1.
float resizeFactor(const std::string& a_resolved, const std::string& a_name) {
    return a_resolved.starts_with("Zol_") && !a_name.starts_with("Zol_") ? 0.5f : 1.0f;
}

// ---- Video functions.

int videoIsPointInView(gmThread*) {
    std::fputs("WARNING: Video.isPointInView not longer used.\n", stderr);
    return GM_OK;
}

int videoGetTexture(gmThread* a_thread) {
    TextureCache* cache = cacheOf(a_thread);
    if (!cache) return GM_OK;
    gmMachine* machine = a_thread->getMachine();
    // Held for the whole build, as the table and its strings are reachable from no script value
    // until pushTable.
    gmCollectionGuard hold(machine);
    const std::string name = nameArgument(a_thread);
    gmTableObject* table = nullptr;
    if (isSavedImageMode(a_thread, 1)) {
        const SavedTexture info = cache->getSavedTextureByName(name, saveAreasOf(machine));
        table = savedTextureTable(machine, info, name, static_cast<float>(info.width),
                                  static_cast<float>(info.height));
        setText(machine, table, "path", name);
    } else {
        const std::string resolved = cache->resolveTexturePath(name);
        const TextureFileInfo info = cache->loadTextureFile(resolved);
        table = machine->allocTableObject();
        setFloat(machine, table, "_hostTextureResizeFactor", resizeFactor(resolved, name));
        // The resolved path is stored, not the requested one, because getDimensions reads the file
        // under this member without resolving it again.
        setText(machine, table, "path", resolved);
        setFloat(machine, table, "w", static_cast<float>(info.width));
        setFloat(machine, table, "h", static_cast<float>(info.height));
        setInt(machine, table, "handle", info.handle);
        // Validity follows the decoding, not the handle, so an image loaded before the renderer is
        // ready is valid with handle 0.
        setInt(machine, table, "_hostTextureValid", info.decoded ? 1 : 0);
    }
    bindTextureMethods(machine, table, true);
    a_thread->pushTable(table);
    return GM_OK;
}

int videoGetTextureExt(gmThread* a_thread) {
    // The argument is checked for being a table but otherwise unused; the extent is 1 for each
    // texture.
    if (a_thread->getNumParams() < 1 || !a_thread->paramVar(0).isTable()) return GM_EXCEPTION;
    a_thread->pushFloat(1.0f);
    return GM_OK;
}

int videoLoadTexture(gmThread* a_thread) {
    TextureCache* cache = cacheOf(a_thread);
    if (!cache) return GM_OK;
    gmMachine* machine = a_thread->getMachine();
    const std::string name = nameArgument(a_thread);
    const int count = a_thread->getNumParams();
    if (count >= 2 && isSavedImageMode(a_thread, 1)) {
        const SavedTexture info = cache->getSavedTextureByName(name, saveAreasOf(machine));
        // In this mode the output table must be the third argument. The image is loaded into the
        // cache whether or not one is given.
        if (gmTableObject* out = count >= 3 ? a_thread->paramVar(2).getTableObject() : nullptr) {
            // A failed load returns the 8 x 8 placeholder, whose size would look like a real
            // image. Generation 0 reveals it, and the script gets 0 x 0 instead.
            setInt(machine, out, "width", info.generation != 0 ? info.width : 0);
            setInt(machine, out, "height", info.generation != 0 ? info.height : 0);
            setInt(machine, out, "bpp", info.bitsPerPixel);
        }
        return GM_OK;
    }

    gmTableObject* out = nullptr;
    // Searches from the last argument backwards, so with several tables the last one receives the
    // result, and its position does not matter.
    for (int i = count - 1; i >= 0 && !out; --i) out = a_thread->paramVar(i).getTableObject();
    const std::string resolved = cache->resolveTexturePath(name);
    const double factor = resizeFactor(resolved, name);
    // These values are reported when the file is missing or is no PNG: size 0 x 0 at 32 bits.
    std::int32_t width = 0, height = 0, bpp = 32;
    if (cache->hasFileSystem() && !name.empty()) {
        const VfsReadResult file = cache->vfs().read(resolved);
        std::uint32_t w = 0, h = 0;
        // A PNG keeps its bit depth and colour type in bytes 24 and 25, so a file needs at least
        // 26 bytes before bits per pixel can be worked out.
        if (file.ok && file.bytes.size() > 25 && pngHeaderSize(file.bytes.data(), file.bytes.size(), w, h)) {
            width = static_cast<std::int32_t>(w);
            height = static_cast<std::int32_t>(h);
            bpp = pngBitsPerPixel(file.bytes.data(), file.bytes.size());
        }
    }
    if (out) {
        // The reported size is scaled and cut to whole pixels: a prefixed file 255 wide gives 255
        // * 0.5 = 127.5, stored as 127.
        setInt(machine, out, "width", static_cast<int>(std::trunc(width * factor)));
        setInt(machine, out, "height", static_cast<int>(std::trunc(height * factor)));
        setInt(machine, out, "bpp", bpp);
    }
    // Decodes and uploads now, so a later request can take the texture from the cache. The result
    // is dropped because this function reports through the output table.
    cache->loadTextureFile(name);
    return GM_OK;
}

int videoLoadTextureFromSaveRequest(gmThread* a_thread) {
    if (!gmExpectParams(a_thread, 1)) return GM_EXCEPTION;
    gmTableObject* request = a_thread->paramVar(0).getTableObject();
    if (!request) return GM_EXCEPTION;
    TextureCache* cache = cacheOf(a_thread);
    if (!cache) return GM_OK;
    gmMachine* machine = a_thread->getMachine();
    gmCollectionGuard hold(machine);

    const gmVariable error = request->getByString(machine, "_hostError");
    // A missing error member and a numeric zero both mean success; a string or other value there
    // counts as an error.
    const bool noError = error.isNull() || (error.isNumber() && error.getFloatOrInt() == 0.0f);
    const gmVariable size = request->getByString(machine, "size");
    const gmVariable fileName = request->getByString(machine, "_hostFilename");
    const std::string name = fileName.isString() ? std::string(gmTextOf(fileName.getStringObject())) : "";
    std::optional<std::string> contents;
    // The contents are fetched only for a successful request with a positive integer size. The
    // code below relies on this when it calls size.getInt().
    if (noError && size.isInt() && size.getInt() >= 1) contents = saveRequestContents(machine, request);

    SavedTexture info;
    bool made = false;
    // The buffer may be longer than the saved data and is cut to the stated size. One that is
    // shorter counts as a failed load.
    if (contents && contents->size() >= static_cast<size_t>(size.getInt())) {
        contents->resize(static_cast<size_t>(size.getInt()));
        PngPixels pixels;
        // This trial decode keeps bad data away from the named lookup. Otherwise a name already in
        // the cache would return its older image as if this request had succeeded.
        if (decodePngRgba(reinterpret_cast<const std::uint8_t*>(contents->data()), contents->size(),
                          kLargestSavedImageSide, pixels)) {
            info = cache->getSavedTexture(name, &*contents);
            made = true;
        }
    }
    // The empty name is not stored as an entry, so this call yields the placeholder with valid
    // false and generation 0.
    if (!made) info = cache->getSavedTexture(std::string(), nullptr);
    gmTableObject* table = savedTextureTable(machine, info, name, static_cast<float>(info.width),
                                             static_cast<float>(info.height));
    bindTextureMethods(machine, table, false);
    a_thread->pushTable(table);
    return GM_OK;
}

int videoUnloadTexture(gmThread* a_thread) {
    if (a_thread->getNumParams() == 0) return GM_OK;
    TextureCache* cache = cacheOf(a_thread);
    const gmVariable& name = a_thread->paramVar(0);
    int unloaded = 0;
    // Only saved images can be unloaded by name. No generation is passed, so whichever image holds
    // the name now is removed; game textures stay loaded and the answer is 0.
    if (cache && isSavedImageMode(a_thread, 1) && name.isString())
        unloaded = cache->unloadSavedTexture(std::string(gmTextOf(name.getStringObject()))) ? 1 : 0;
    a_thread->pushInt(unloaded);
    return GM_OK;
}

int videoUnloadTextureByHandle(gmThread* a_thread) {
    if (a_thread->getNumParams() == 0) return GM_OK;
    TextureCache* cache = cacheOf(a_thread);
    gmMachine* machine = a_thread->getMachine();
    gmTableObject* texture = a_thread->paramVar(0).getTableObject();
    int unloaded = 0;
    if (cache && isSavedImageMode(a_thread, 1) && texture) {
        const gmVariable key = texture->getByString(machine, "_hostSavedTextureKey");
        const gmVariable generation = texture->getByString(machine, "_hostSavedTextureGeneration");
        if (key.isString()) {
            // Entries are numbered from 1, so 0 for a missing generation matches none of them. A
            // stale table is refused as well: with generation 3 on the table and 5 in the cache,
            // the newer image stays and the script gets 0.
            const std::int32_t wanted = generation.isNumber() ? truncated(generation) : 0;
            unloaded =
                cache->unloadSavedTexture(std::string(gmTextOf(key.getStringObject())), wanted) ? 1 : 0;
        }
    }
    a_thread->pushInt(unloaded);
    return GM_OK;
}

int videoGetTextureMemFree(gmThread* a_thread) {
    TextureCache* cache = cacheOf(a_thread);
    // With no cache nothing has been recorded, so the full budget is reported as free.
    a_thread->pushInt(cache ? cache->textureMemFree() : kTextureMemoryBudget);
    return GM_OK;
}

// Always replaced by the draw-list method before a script can call it; only its shape exists.
int videoBeginShape(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    gmCollectionGuard hold(machine);
    const gmVariable& type = a_thread->paramVar(0);
    gmTableObject* shape = machine->allocTableObject();
    // A type that is not a number falls back to 6, and a fractional one is cut towards zero.
    setInt(machine, shape, "type", type.isNumber() ? truncated(type) : 6);
    shape->setByString(machine, "points", gmVariable(machine->allocTableObject()));
    a_thread->pushTable(shape);
    return GM_OK;
}

int videoGetScreenViewScale(gmThread* a_thread) {
    GameGraphicsService* graphics = gameGraphicsOf(a_thread->getMachine());
    a_thread->pushFloat(graphics ? graphics->view().zoom : 1.0f);
    return GM_OK;
}

int videoSetScreenViewScale(gmThread* a_thread) {
    GameGraphicsService* graphics = gameGraphicsOf(a_thread->getMachine());
    const gmVariable& scale = a_thread->paramVar(0);
    const float value = scale.isNumber() ? scale.getFloatOrInt() : 1.0f;
    // The zoom is held between 0.75 and 1.25, so 2 becomes 1.25. NaN and infinity leave it as it
    // was, while an argument that is not a number resets it to 1.
    if (graphics && std::isfinite(value)) graphics->view().zoom = std::fmin(std::fmax(value, 0.75f), 1.25f);
    return GM_OK;
}

// ---- Palette objects.

gmTableObject* paletteEntriesTable(gmMachine* a_machine, gmTableObject* a_palette) {
    // The existing table is reused, so colours set by earlier calls remain and both setters write
    // where createPalettisedTexture reads.
    if (gmTableObject* entries = a_palette->getByString(a_machine, "_hostPaletteEntries").getTableObject())
        return entries;
    gmTableObject* entries = a_machine->allocTableObject();
    a_palette->setByString(a_machine, "_hostPaletteEntries", gmVariable(entries));
    return entries;
}

std::uint32_t channelByte(const gmVariable& a_value) {
    const float value = a_value.isNumber() ? a_value.getFloatOrInt() : 0.0f;
    const float clamped = value > 1.0f ? 1.0f : (value > 0.0f ? value : 0.0f);  // NaN gives 0
    // The product is cut, not rounded: 0.5 gives 127.5 and so 127, and 255 is reached only at 1.0.
    // The clamp before it keeps the cast in range.
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(clamped * 255.0f)) & 0xFF;
}

int paletteSetPaletteColour(gmThread* a_thread) {
    gmTableObject* palette = thisTable(a_thread);
    // An incomplete call, a bad index or a `this` that is no table is ignored without an error to
    // the script.
    if (!palette || a_thread->getNumParams() < 5 || !a_thread->paramVar(0).isNumber()) return GM_OK;
    const std::int32_t index = truncated(a_thread->paramVar(0));
    if (index < 0 || index > 255) return GM_OK;
    gmMachine* machine = a_thread->getMachine();
    gmCollectionGuard hold(machine);
    // The palette now holds explicit colours, so its scheme colour names go. getRecolouredTexture
    // needs both names and returns 0 for this palette from here on.
    palette->removeByString(machine, "_hostPaletteFill");
    palette->removeByString(machine, "_hostPaletteOutline");
    // Packed with red in the lowest byte, the order createPalettisedTexture unpacks. Opaque red
    // (1, 0, 0, 1) is 0xFF0000FF, which the script integer holds as -16776961; the cache casts it
    // back to unsigned.
    const std::uint32_t packed =
        channelByte(a_thread->paramVar(1)) | channelByte(a_thread->paramVar(2)) << 8 |
        channelByte(a_thread->paramVar(3)) << 16 | channelByte(a_thread->paramVar(4)) << 24;
    paletteEntriesTable(machine, palette)->set(machine, index, gmVariable::makeInt(static_cast<int>(packed)));
    return GM_OK;
}

int paletteSetGeneratedPalette(gmThread* a_thread) {
    gmTableObject* palette = thisTable(a_thread);
    if (!palette || a_thread->getNumParams() < 2) return GM_OK;
    const ColourValue fill = readColourArg(a_thread, 0);
    const ColourValue outline = readColourArg(a_thread, 1);
    const RolePalette entries =
        buildTwoColourPaletteFromColours(fill.r, fill.g, fill.b, outline.r, outline.g, outline.b);
    gmMachine* machine = a_thread->getMachine();
    gmCollectionGuard hold(machine);
    // As in setPaletteColour, explicit entries replace the scheme names.
    palette->removeByString(machine, "_hostPaletteFill");
    palette->removeByString(machine, "_hostPaletteOutline");
    gmTableObject* table = paletteEntriesTable(machine, palette);
    // Only indices 0 to 15 are written. Higher ones keep what setPaletteColour put there, or stay
    // absent and are read as 0.
    for (int i = 0; i < 16; ++i) {
        const RgbaBytes& e = entries[static_cast<size_t>(i)];
        const std::uint32_t packed = std::uint32_t(e[0]) | std::uint32_t(e[1]) << 8 |
                                     std::uint32_t(e[2]) << 16 | std::uint32_t(e[3]) << 24;
        table->set(machine, i, gmVariable::makeInt(static_cast<int>(packed)));
    }
    return GM_OK;
}

int videoCreatePalette(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    gmCollectionGuard hold(machine);
    // A new palette has no entries table until a setter runs, and createPalettisedTexture returns
    // 0 for it up to then.
    gmTableObject* palette = machine->allocTableObject();
    registerNativeMethod(machine, palette, "setPaletteColour", paletteSetPaletteColour);
    registerNativeMethod(machine, palette, "setGeneratedPalette", paletteSetGeneratedPalette);
    a_thread->pushTable(palette);
    return GM_OK;
}

// Script vectors are made by the entity service, so without a host the result is a null variable.
gmVariable newVector(gmMachine* a_machine, float a_x, float a_y) {
    if (a_machine->getHost())
        return hostContext(a_machine).services().entities->newScriptVector(a_machine, a_x, a_y);
    return gmVariable();
}

// A null table is accepted and gives a_missing, which lets the methods below run without checking
// `this` first.
float numberMember(gmMachine* a_machine, gmTableObject* a_table, const char* a_name, float a_missing) {
    const gmVariable value = a_table ? a_table->getByString(a_machine, a_name) : gmVariable();
    return value.isNumber() ? value.getFloatOrInt() : a_missing;
}

}  // namespace

// ---- Texture-table methods.

int textureIsValid(gmThread* a_thread) {
    gmTableObject* table = thisTable(a_thread);
    if (!table) {
        a_thread->pushInt(0);
        return GM_OK;
    }
    const gmVariable valid = table->getByString(a_thread->getMachine(), "_hostTextureValid");
    // Only a numeric zero makes a texture invalid. A table without the flag counts as valid, as
    // can be the case for one completed by ensureTextureMember.
    const bool isValid =
        !valid.isNumber() || valid.getFloatOrInt() != 0.0f || std::isnan(valid.getFloatOrInt());
    a_thread->pushInt(isValid ? 1 : 0);
    return GM_OK;
}

int textureGetDimensions(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    gmTableObject* table = thisTable(a_thread);
    float w = numberMember(machine, table, "w", 0.0f);
    float h = numberMember(machine, table, "h", 0.0f);
    // Both sides must be positive or neither is used. Written as negated tests so that NaN also
    // leads to the file lookup; if that fails too, the size is 128 x 128.
    if (!(w > 0.0f) || !(h > 0.0f)) {
        w = h = kMissingSide;
        const gmVariable path = table ? table->getByString(machine, "path") : gmVariable();
        TextureCache* cache = cacheOf(a_thread);
        if (path.isString() && cache && cache->hasFileSystem()) {
            const VfsReadResult file = cache->vfs().read(gmTextOf(path.getStringObject()));
            std::uint32_t fileW = 0, fileH = 0;
            // The shifts reject sizes with the top bit set, which would not fit a signed 32-bit
            // integer.
            if (file.ok && pngHeaderSize(file.bytes.data(), file.bytes.size(), fileW, fileH) && fileW != 0 &&
                fileH != 0 && !(fileW >> 31) && !(fileH >> 31)) {
                w = static_cast<float>(fileW);
                h = static_cast<float>(fileH);
            }
        }
    }
    const float factor = numberMember(machine, table, "_hostTextureResizeFactor", 1.0f);
    // The factor is applied after the fallback, so it scales sizes from the table and from the
    // file alike: 129 at 0.5 is 64.5 and comes out as 64.
    a_thread->push(newVector(machine, std::floor(factor * w), std::floor(factor * h)));
    return GM_OK;
}

int textureGetTextureExt(gmThread* a_thread) {
    a_thread->push(newVector(a_thread->getMachine(), 1.0f, 1.0f));
    return GM_OK;
}

int textureGetResizeFactor(gmThread* a_thread) {
    a_thread->pushFloat(
        numberMember(a_thread->getMachine(), thisTable(a_thread), "_hostTextureResizeFactor", 1.0f));
    return GM_OK;
}

int textureGetSubTexture(gmThread* a_thread) {
    gmTableObject* table = thisTable(a_thread);
    if (!table) return GM_OK;
    gmMachine* machine = a_thread->getMachine();
    // The sub-texture is kept on its parent, so repeated calls return the same table and whatever
    // a script has stored in it.
    gmTableObject* sub = table->getByString(machine, "_hostSubTexture").getTableObject();
    if (!sub) {
        gmCollectionGuard hold(machine);
        sub = machine->allocTableObject();
        table->setByString(machine, "_hostSubTexture", gmVariable(sub));
    }
    a_thread->pushTable(sub);
    return GM_OK;
}

// ---- Lookup and registration.

gmNativeFunction videoNative(GraphicsNative a_which) {
    // Ids without a native here, such as videoCreateDrawList and videoLoadAnimation, give nullptr,
    // so the caller has to supply those itself.
    switch (a_which) {
        case GraphicsNative::videoIsPointInView:
            return videoIsPointInView;
        case GraphicsNative::videoGetTexture:
            return gmGuardedNative<videoGetTexture>;
        case GraphicsNative::videoGetTextureExt:
            return videoGetTextureExt;
        case GraphicsNative::videoLoadTexture:
            return gmGuardedNative<videoLoadTexture>;
        case GraphicsNative::videoLoadTextureFromSaveRequest:
            return gmGuardedNative<videoLoadTextureFromSaveRequest>;
        case GraphicsNative::videoUnloadTextureByHandle:
            return videoUnloadTextureByHandle;
        case GraphicsNative::videoUnloadTexture:
            return videoUnloadTexture;
        case GraphicsNative::videoGetTextureMemFree:
            return videoGetTextureMemFree;
        case GraphicsNative::videoBeginShape:
            return videoBeginShape;
        case GraphicsNative::videoCreatePalette:
            return videoCreatePalette;
        default:
            return nullptr;
    }
}

void registerVideoLibrary(gmMachine* a_machine, GraphicsService& a_graphics) {
    gmCollectionGuard hold(a_machine);
    gmTableObject* globals = a_machine->getGlobals();
    gmTableObject* video = globals->getByString(a_machine, "Video").getTableObject();
    // An existing Video table is extended in place, which preserves references scripts already
    // hold to it.
    if (!video) {
        video = a_machine->allocTableObject();
        globals->setByString(a_machine, "Video", gmVariable(video));
    }
    using GN = GraphicsNative;
    // Most natives are asked of the graphics service instead of being named directly, so the
    // service decides which function a script gets.
    const MethodRow kKept[] = {
        {"getTexture", a_graphics.native(GN::videoGetTexture)},
        {"getTextureExtX", a_graphics.native(GN::videoGetTextureExt)},
        {"getTextureExtY", a_graphics.native(GN::videoGetTextureExt)},
        {"loadTexture", a_graphics.native(GN::videoLoadTexture)},
        {"loadTextureFromSaveRequest", a_graphics.native(GN::videoLoadTextureFromSaveRequest)},
        {"unloadTextureByHandle", a_graphics.native(GN::videoUnloadTextureByHandle)},
        {"unloadTexture", a_graphics.native(GN::videoUnloadTexture)},
        {"getTextureMemFree", a_graphics.native(GN::videoGetTextureMemFree)},
        {"purgeUnusedTexturesDelayed", gmNativeNoResult},
        {"createDrawList", a_graphics.native(GN::videoCreateDrawList)},
        {"createDynamicDrawList", a_graphics.native(GN::videoCreateDrawList)},
        {"loadAnimation", a_graphics.native(GN::videoLoadAnimation)},
        {"beginShape", a_graphics.native(GN::videoBeginShape)},
        {"createPalette", a_graphics.native(GN::videoCreatePalette)},
        {"getScreenViewScale", videoGetScreenViewScale},
        {"setScreenViewScale", videoSetScreenViewScale},
        {"flushStaticSurface", gmNativeNoResult},
        {"isPointInView", a_graphics.native(GN::videoIsPointInView)},
    };
    for (const MethodRow& row : kKept) {
        // A function already bound under one of these names stays. Any other value there is
        // replaced.
        if (!video->getByString(a_machine, row.name).isFunction())
            registerNativeMethod(a_machine, video, row.name, row.native);
    }
    // Must follow the loop above: the draw-list methods replace same-named entries such as
    // beginShape, whose version here is not meant to be reached.
    a_graphics.registerDrawListMethods(a_machine, video);
    // These are bound last and without a check, so on the Video table they win over functions that
    // were there before and over anything the draw-list registration put under the same names.
    const MethodRow kAlways[] = {
        {"clear", gmNativeNoResult},
        {"unloadTextureByHandle", a_graphics.native(GN::videoUnloadTextureByHandle)},
        {"unloadTexture", a_graphics.native(GN::videoUnloadTexture)},
        {"getTextureMemFree", a_graphics.native(GN::videoGetTextureMemFree)},
        {"purgeUnusedTexturesDelayed", gmNativeNoResult},
    };
    for (const MethodRow& row : kAlways) registerNativeMethod(a_machine, video, row.name, row.native);
    a_graphics.ensureVideoRootDrawList(a_machine);
}

// ---- Texture tables made by the host.

gmTableObject* ensureTextureMember(gmMachine* a_machine, gmTableObject* a_table, const std::string& a_path,
                                   float a_w, float a_h) {
    gmCollectionGuard hold(a_machine);
    gmTableObject* texture = a_table->getByString(a_machine, "texture").getTableObject();
    if (!texture) {
        texture = a_machine->allocTableObject();
        a_table->setByString(a_machine, "texture", gmVariable(texture));
    }
    // An empty path means the caller has none to give, so a path already on the table is kept.
    // Width and height below are overwritten in any case.
    if (!a_path.empty()) setText(a_machine, texture, "path", a_path);
    setFloat(a_machine, texture, "w", a_w);
    setFloat(a_machine, texture, "h", a_h);
    const gmVariable handle = texture->getByString(a_machine, "handle");
    // Ensures an integer handle: an existing number is kept, cut to an int if needed, and anything
    // else becomes 0, meaning no texture.
    setInt(a_machine, texture, "handle", handle.isNumber() ? truncated(handle) : 0);
    for (const MethodRow& row : kTextureMethods) {
        // Methods that a script has put on the table itself are left alone.
        if (!texture->getByString(a_machine, row.name).isFunction())
            registerNativeMethod(a_machine, texture, row.name, row.native);
    }
    return texture;
}

void ensureDimensionsMember(gmMachine* a_machine, gmTableObject* a_table, const char* a_member,
                            float a_defaultX, float a_defaultY) {
    gmCollectionGuard hold(a_machine);
    gmTableObject* dimensions = a_table->getByString(a_machine, a_member).getTableObject();
    if (!dimensions) {
        dimensions = a_machine->allocTableObject();
        a_table->setByString(a_machine, a_member, gmVariable(dimensions));
    }
    // Pairs each axis with the size member it may be taken from. With defaults 16 and 16, a table
    // holding only w = 40 ends up with x = 40 and y = 16.
    const struct {
        const char* axis;
        const char* size;
        float fallback;
    } kAxes[] = {{"x", "w", a_defaultX}, {"y", "h", a_defaultY}};
    for (const auto& axis : kAxes) {
        // A value already under x or y is kept whatever its type; only a null one is filled.
        if (!dimensions->getByString(a_machine, axis.axis).isNull()) continue;
        const gmVariable size = dimensions->getByString(a_machine, axis.size);
        dimensions->setByString(a_machine, axis.axis,
                                size.isNumber() ? size : gmVariable::makeFloat(axis.fallback));
    }
}

gmVariable newOnlineTextureTable(gmMachine* a_machine, TextureCache& a_cache, const std::string& a_name,
                                 std::string_view a_pngBytes) {
    PngPixels pixels;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(a_pngBytes.data());
    // Data that does not decode gives a null variable, unlike the script loaders, which hand out a
    // placeholder table. Checking first also keeps an older image under the same name from being
    // returned for bad data.
    if (!decodePngRgba(bytes, a_pngBytes.size(), kLargestSavedImageSide, pixels)) return gmVariable();
    const std::string owned(a_pngBytes);
    const SavedTexture info = a_cache.getSavedTexture(a_name, &owned);
    gmCollectionGuard hold(a_machine);
    // The size comes from the bytes just decoded, while handle and generation come from the cache,
    // which may already hold an entry under this name.
    gmTableObject* table = savedTextureTable(a_machine, info, a_name, static_cast<float>(pixels.width),
                                             static_cast<float>(pixels.height));
    // Stored even when the generation is 0 and savedTextureTable left both members out. An unload
    // through such a table then finds a key but no matching entry.
    setText(a_machine, table, "_hostSavedTextureKey", a_name);
    setInt(a_machine, table, "_hostSavedTextureGeneration", info.generation);
    bindTextureMethods(a_machine, table, false);
    return gmVariable(table);
}
