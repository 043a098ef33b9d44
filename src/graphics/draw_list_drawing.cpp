// The DrawList methods that put textures, animation frames and static surfaces into a list, set
// its texture state and its entity-shader parameters, and draw the player's eye and aura in the
// ground colours while its testDraw runs. Every method returns null and reports nothing; a `this`
// that is not a draw-list table does nothing.
#include "graphics/draw_list_drawing.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "app/host_context.h"
#include "graphics/animations.h"
#include "graphics/entity_shaders.h"
#include "graphics/game_graphics_service.h"
#include "graphics/palette_textures.h"
#include "graphics/renderer.h"
#include "graphics/script_graphics.h"
#include "script/machine.h"
#include "script/table.h"
#include "script/thread.h"

namespace {

// What a list method works on once `this` is resolved. In a default Target the graphics pointer is
// null, so callers test it before using list(). The pool index is kept rather than a reference,
// and list() looks the list up afresh on each call.
struct Target {
    GameGraphicsService* service = nullptr;
    ScriptGraphics* graphics = nullptr;
    int index = -1;
    gmTableObject* table = nullptr;
    DrawList& list() const { return graphics->drawLists.getDrawList(index); }
};

// Finds the service through the machine's host and the list through an index stored on the table.
// Without a `this` table, a host or a service the result is a default Target.
Target resolveTarget(gmThread* a_thread) {
    Target target;
    gmTableObject* table = a_thread->getThis()->getTableObject();
    gmMachine* machine = a_thread->getMachine();
    auto* host = table ? dynamic_cast<HostContext*>(machine->getHost()) : nullptr;
    auto* service = host ? dynamic_cast<GameGraphicsService*>(host->services().graphics) : nullptr;
    if (!service) return target;
    ScriptGraphics& graphics = service->scriptGraphics();
    const gmVariable value = table->get(graphics.names.of(machine).hostListIdx);
    // A missing, non-integer, zero or negative index selects list 0. One at or past the pool size
    // fails instead, with no fallback to list 0.
    const int index = value.isInt() && value.getInt() > 0 ? value.getInt() : 0;
    if (index >= graphics.drawLists.poolSize()) return target;
    // Set on each successful resolve, so the draw list system holds the host's present draw layer
    // before the calling method emits anything.
    graphics.drawLists.drawLayer = host->processes().processDrawLayer;
    target.service = service;
    target.graphics = &graphics;
    target.index = index;
    target.table = table;
    return target;
}

// Towards zero; NaN and values past the int range are 0.
std::int32_t truncatedNumber(const gmVariable& a_value, std::int32_t a_otherwise) {
    if (a_value.isInt()) return a_value.getInt();
    if (!a_value.isFloat()) return a_otherwise;
    const float value = a_value.getFloat();
    // Written as a negated range test because comparisons with NaN are false, so NaN lands here
    // too. Casting an out-of-range float to int is undefined, hence the guard: 3e9 gives 0, while
    // -2.7 passes and becomes -2.
    if (!(value > -2147483648.0f && value < 2147483648.0f)) return 0;
    return static_cast<std::int32_t>(value);
}

// A number, or a table's numeric `handle`, truncated; else 0.
std::int32_t handleArgument(gmMachine* a_machine, const gmVariable& a_value) {
    if (gmTableObject* table = a_value.getTableObject())
        return truncatedNumber(table->getByString(a_machine, "handle"), 0);
    return truncatedNumber(a_value, 0);
}

// A missing field or one of another type gives the default, so callers never have to test for
// null.
float numberField(gmMachine* a_machine, gmTableObject* a_table, const char* a_name, float a_default) {
    const gmVariable value = a_table->getByString(a_machine, a_name);
    return value.isNumber() ? value.getFloatOrInt() : a_default;
}

// Passes the handle through the list's sub-image pair, which drawListSetTextureSubImg fills, so
// the texture actually drawn can differ from the handle a script gave.
int resolveSubImage(const Target& a_target, gmMachine* a_machine, int a_handle) {
    const DrawList& list = a_target.list();
    return resolveSubImageTexture(a_target.service->textures(), a_machine, a_target.table, a_handle,
                                  list.subImageTexture, list.subImagePalettedTexture);
}

// Colour names met while recolouring are looked up through the service. Callers take a result
// below 1 to mean that no recoloured texture exists.
int recolouredTexture(const Target& a_target, gmMachine* a_machine, gmTableObject* a_texture,
                      gmTableObject* a_palette) {
    GameGraphicsService* service = a_target.service;
    return service->textures().getRecolouredTexture(
        a_machine, a_texture, a_palette,
        [service](const char* a_name, float* a_rgba) { return service->lookupSchemeColour(a_name, a_rgba); });
}

// Two triangles over the unit square, textured with the first row at the top, or plain.
void emitUnitSquare(DrawListSystem& a_lists, int a_list, int a_texture) {
    // A handle of 0 or less means no texture, so the square is still drawn, but untextured.
    if (a_texture > 0) {
        // Each vertex is x, y, u, v. The v axis runs against y: corner (0,0) takes v 1 and corner
        // (1,1) takes v 0. The two triangles share the diagonal between those corners.
        a_lists.emitTexturedTriangle(a_list, a_texture, {{{0, 0, 0, 1}, {1, 0, 1, 1}, {1, 1, 1, 0}}});
        a_lists.emitTexturedTriangle(a_list, a_texture, {{{0, 0, 0, 1}, {1, 1, 1, 0}, {0, 1, 0, 0}}});
    } else {
        a_lists.emitPlainTriangle(a_list, {{{0, 0}, {1, 0}, {1, 1}}});
        a_lists.emitPlainTriangle(a_list, {{{0, 0}, {1, 1}, {0, 1}}});
    }
}

// ---- The frame of an animation, and the program that draws it.
struct AnimationFrame {
    int texture = 0;
    int animation = -1;
    RenderProgramState program;
};

// Tries three ways in turn: a palette blend with the overlay animation, a single indexed frame
// with its palette, then the frame's ordinary texture. The record is used without a null test, so
// the caller must have checked that a_index has one.
AnimationFrame animationFrameOf(AnimationSystem& a_animations, int a_index) {
    AnimationFrame frame;
    frame.animation = a_index;
    const LoadedAnimation* a = a_animations.record(a_index);
    const int f = a->shownFrame();
    // With no frame to show, the texture stays 0 but the animation index is still set.
    if (f < 0) return frame;
    const int overlay = a->overlayAnimation;
    if (const LoadedAnimation* b = a_animations.record(overlay)) {
        const int g = b->shownFrame();
        // The blend needs both shown frames to have 4 index bits. The sign of g is tested before
        // the cast, since a negative value would turn into a huge size_t; f was already tested
        // above.
        const bool bothIndexed = g >= 0 && static_cast<size_t>(f) < a->frameIndexBits.size() &&
                                 static_cast<size_t>(g) < b->frameIndexBits.size() &&
                                 a->frameIndexBits[f] == 4 && b->frameIndexBits[g] == 4;
        if (bothIndexed) {
            const int backMap = a_animations.frameIndexTexture(a_index, f);
            const int frontMap = a_animations.frameIndexTexture(overlay, g);
            // On each path the bank is applied before the palette or frame texture is read. When
            // the blend or the indexed path falls through, this runs again for a_index, so it must
            // stand being repeated within one draw.
            a_animations.applyPaletteBank(a_index);
            a_animations.applyPaletteBank(overlay);
            const int backPalette = a_animations.paletteTexture(a_index);
            const int frontPalette = a_animations.paletteTexture(overlay);
            const int wA = a->widthOf(f), hA = a->heightOf(f), wB = b->widthOf(g), hB = b->heightOf(g);
            // If one map, palette or size is missing, the overlay is dropped and the animation is
            // drawn alone by the code below.
            if (backMap > 0 && frontMap > 0 && backPalette > 0 && frontPalette > 0 && wA > 0 && hA > 0 &&
                wB > 0 && hB > 0) {
                frame.texture = backMap;
                frame.program.programKind = kProgramPaletteBlend;
                frame.program.extraTextures = {frontMap, backPalette, frontPalette};
                frame.program.backWidth = 2.0f * static_cast<float>(wA);
                // The ratio of back size to front size on each axis: a back frame 64 wide over a
                // front frame 32 wide gives 2.
                frame.program.frontScale = {static_cast<float>(wA) / static_cast<float>(wB),
                                            static_cast<float>(hA) / static_cast<float>(hB)};
                return frame;
            }
        }
    }
    if (a->isIndexFrame(f)) {
        a_animations.applyPaletteBank(a_index);
        const int width = a->widthOf(f);
        const int map = a_animations.frameIndexTexture(a_index, f);
        const int palette = a_animations.paletteTexture(a_index);
        // A missing map or palette is no error here either; the frame falls back to its ordinary
        // texture and the default program.
        if (width > 0 && map > 0 && palette > 0) {
            frame.texture = map;
            frame.program.programKind = kProgramIndexedPalette;
            frame.program.paletteTexture = palette;
            frame.program.indexWidth = 2.0f * static_cast<float>(width);
            return frame;
        }
    }
    a_animations.applyPaletteBank(a_index);
    frame.texture = a->frameTextures[static_cast<size_t>(f)];
    return frame;
}

}  // namespace

// The handle is resolved now and the result stored, so changing the sub-image pair later does not
// alter the texture already set. An argument that is neither a number nor a table with a numeric
// handle resolves from 0.
int drawListSetTextureByHandle(gmThread* a_thread) {
    const Target target = resolveTarget(a_thread);
    if (!target.graphics) return GM_OK;
    gmMachine* machine = a_thread->getMachine();
    const int handle = handleArgument(machine, a_thread->paramVar(0));
    target.list().texture = resolveSubImage(target, machine, handle);
    return GM_OK;
}

// Writes 0 directly rather than resolving it, and leaves the sub-image pair as it was.
int drawListClearTexture(gmThread* a_thread) {
    const Target target = resolveTarget(a_thread);
    if (target.graphics) target.list().texture = 0;
    return GM_OK;
}

// Sets the pair of textures that resolveSubImage consults: the plain handle and its recoloured
// counterpart. Both a texture table and a palette table are needed; otherwise the pair stays
// cleared.
int drawListSetTextureSubImg(gmThread* a_thread) {
    const Target target = resolveTarget(a_thread);
    if (!target.graphics) return GM_OK;
    gmMachine* machine = a_thread->getMachine();
    DrawList& list = target.list();
    // Cleared before anything else, so an early return cannot leave the previous pair in force.
    list.subImageTexture = list.subImagePalettedTexture = 0;
    gmTableObject* texture = a_thread->paramTable(0);
    gmTableObject* palette = a_thread->paramTable(1);
    // Keeping the script tables as fields of the list's table keeps them reachable for the garbage
    // collector. A missing argument stores null over the earlier one.
    target.table->setByString(machine, "_hostSubImgTexture", texture ? gmVariable(texture) : gmVariable());
    target.table->setByString(machine, "_hostSubImgPalette", palette ? gmVariable(palette) : gmVariable());
    if (!texture || !palette) return GM_OK;
    const int subImage = truncatedNumber(texture->getByString(machine, "handle"), 0);
    const int recoloured = recolouredTexture(target, machine, texture, palette);
    // Fetched again because recolouring ran in between, so the reference taken at the top is not
    // relied on across that call.
    DrawList& same = target.list();
    same.subImageTexture = subImage;
    same.subImagePalettedTexture = recoloured >= 1 ? recoloured : 0;
    return GM_OK;
}

// Accepts shader, index, value or shader, variant, index, value. Other argument counts are
// ignored, and the three-argument form uses variant 0.
int drawListSetVertexShaderParam(gmThread* a_thread) {
    const int count = a_thread->getNumParams();
    if (count != 3 && count != 4) return GM_OK;
    const Target target = resolveTarget(a_thread);
    if (!target.graphics) return GM_OK;
    gmMachine* machine = a_thread->getMachine();
    const int variant = count == 4 ? truncatedNumber(a_thread->paramVar(1), 0) : 0;
    const int kind = getEntityShaderType(machine, a_thread->paramTable(0), variant);
    // Counting from the end lets both forms share this code: the index is parameter 1 of three or
    // 2 of four, and the value is the last one.
    const gmVariable& indexArgument = a_thread->paramVar(count - 2);
    const int index = indexArgument.isNumber() ? truncatedNumber(indexArgument, -1) : -1;
    // Kind 0 means no usable shader. The index must lie within that kind's parameter names, and a
    // non-number became -1 above, so it is refused here.
    if (kind == 0 || index < 0 || static_cast<size_t>(index) >= getVertexShaderParamNames(kind).size())
        return GM_OK;
    const gmVariable& value = a_thread->paramVar(count - 1);
    // A value that is not a number stores 0 rather than keeping the previous setting.
    target.list().vertexShaderParams[kind][static_cast<size_t>(index)] =
        value.isNumber() ? value.getFloatOrInt() : 0.0f;
    return GM_OK;
}

// Draws a shape in the list's current colour and texture, swapping the top colour for a ground
// colour when the shape is the test-drawn player's eye or aura. The top colour and matrix are put
// back afterwards, so the swap does not reach later draws.
int drawListDrawShape(gmThread* a_thread) {
    const Target target = resolveTarget(a_thread);
    gmTableObject* shape = a_thread->paramTable(0);
    // The graphics test must come first, since list() dereferences that pointer. The colour stack
    // must hold an entry because its top is read and overwritten below.
    if (!target.graphics || !shape || target.list().colourStack.empty()) return GM_OK;
    gmMachine* machine = a_thread->getMachine();
    DrawListSystem& lists = target.graphics->drawLists;
    // 1.
    const std::array<float, 4> saved = target.list().colourStack.back();
    // 2.
    gmTableObject* player = lists.view().testDrawEntity;
    bool eye = false, aura = false, sticky = true;
    if (player) {
        // Compared by table identity: a separate table with equal contents does not count as the
        // player's eye, and the same holds for the auras.
        eye = player->getByString(machine, "eyeShape").getTableObject() == shape;
        if (gmTableObject* auras = player->getByString(machine, "auraShapes").getTableObject()) {
            const int entries = auras->count();
            for (int k = 0; k < entries && !aura; ++k) aura = auras->get(k).getTableObject() == shape;
        }
        const gmVariable stickyOn = player->getByString(machine, "stickyOn");
        // Null counts as sticky, and so does a non-zero or NaN number. A value of another type,
        // such as a string or table, counts as not sticky.
        if (stickyOn.isInt())
            sticky = stickyOn.getInt() != 0;
        else if (stickyOn.isFloat())
            sticky = stickyOn.getFloat() != 0.0f || std::isnan(stickyOn.getFloat());
        else
            sticky = stickyOn.isNull();
    }
    // 3.
    if (eye || aura) {
        float rgba[4] = {saved[0], saved[1], saved[2], saved[3]};
        // If the scheme lacks the colour, the list's own colour stays. When it is found, only red,
        // green and blue are replaced; alpha comes from the saved colour.
        if (target.service->lookupSchemeColour(sticky ? "ground_fill" : "ground_noClimb_fill", rgba)) {
            std::array<float, 4>& top = target.list().colourStack.back();
            top = {rgba[0], rgba[1], rgba[2], saved[3]};
        }
    }
    gmTableObject* body = player ? player->getByString(machine, "mainpb").getTableObject() : nullptr;
    // A sticky aura, or one whose player has no body table, is drawn as an ordinary shape instead.
    if (aura && !sticky && body) {
        // 4. The aura of a player that cannot climb is a disc around its body.
        DrawList& list = target.list();
        if (!list.matrixStack.empty()) {
            const DrawMatrix savedMatrix = list.matrixStack.back();
            // Only the translation is replaced, so the disc is centred on the body's x and y while
            // the rest of the current matrix still applies.
            DrawMatrix matrix = savedMatrix;
            matrix.tx = numberField(machine, body, "x", 0.0f);
            matrix.ty = numberField(machine, body, "y", 0.0f);
            // Put on the stack before the attributes are captured, so the capture sees the moved
            // matrix. It is restored below whether or not the capture succeeds.
            list.matrixStack.back() = matrix;
            // A player without a numeric radius uses 0.5, giving a disc of radius 0.665.
            const float radius = 1.33f * numberField(machine, player, "radius", 0.5f);
            DrawItem captured;
            if (lists.captureDrawAttributes(list, captured, 0, RenderProgramState{})) {
                // One sixty-fourth of a turn, 5.625 degrees. The disc is a fan of 64 triangles
                // about the origin, and the last one ends at a full turn, where the first began.
                constexpr float kStep = 2.0f * 3.14159265358979f / 64.0f;
                for (int k = 0; k < 64; ++k) {
                    const float a0 = static_cast<float>(k) * kStep, a1 = static_cast<float>(k + 1) * kStep;
                    // The attributes are captured once and copied for each triangle, so all 64
                    // share the same state.
                    DrawItem copy = captured;
                    lists.setDrawItemTriangle(target.index, copy, matrix,
                                              {{{0.0f, 0.0f, 0.0f, 0.0f},
                                                {radius * std::cos(a0), radius * std::sin(a0), 0.0f, 0.0f},
                                                {radius * std::cos(a1), radius * std::sin(a1), 0.0f, 0.0f}}});
                }
            }
            target.list().matrixStack.back() = savedMatrix;
        }
    } else {
        // 5.
        emitShapeTable(machine, *target.graphics, target.index, shape, target.list().texture);
    }
    // 6.
    DrawList& list = target.list();
    // Tested again because drawing ran in between and the stack may no longer hold an entry.
    if (!list.colourStack.empty()) list.colourStack.back() = saved;
    return GM_OK;
}

// Uses the given texture for this shape alone; the list's stored texture is neither read nor
// changed.
int drawListDrawShapeWithTexture(gmThread* a_thread) {
    const Target target = resolveTarget(a_thread);
    gmTableObject* shape = a_thread->paramTable(0);
    if (!target.graphics || !shape) return GM_OK;
    gmMachine* machine = a_thread->getMachine();
    const int texture = resolveSubImage(target, machine, handleArgument(machine, a_thread->paramVar(1)));
    emitShapeTable(machine, *target.graphics, target.index, shape, texture);
    return GM_OK;
}

// Sorts the arguments by type, not position: numbers are coordinates in order, strings are image
// paths, and tables are textures. Four to seven numbers give a rectangle as x, y, width, height;
// eight or more give four corner points.
int drawListDrawTexture(gmThread* a_thread) {
    const Target target = resolveTarget(a_thread);
    if (!target.graphics) return GM_OK;
    gmMachine* machine = a_thread->getMachine();
    TextureCache& cache = target.service->textures();
    // 1.
    float coords[8];
    int coordCount = 0;
    int texture = 0;
    bool named = false;
    for (int i = 0; i < a_thread->getNumParams(); ++i) {
        const gmVariable& argument = a_thread->paramVar(i);
        if (argument.isNumber()) {
            // Numbers past the eighth are counted but not stored, which keeps writes inside the
            // array.
            if (coordCount < 8) coords[coordCount] = argument.getFloatOrInt();
            ++coordCount;
        } else if (argument.isString()) {
            named = true;
            // A string is loaded only while no texture has been found. A table further on replaces
            // whatever came before it.
            if (texture < 1) texture = cache.loadTextureFile(argument.getCString()).handle;
        } else if (gmTableObject* table = argument.getTableObject()) {
            const gmVariable path = table->getByString(machine, "path");
            const gmVariable handle = table->getByString(machine, "handle");
            // A table with neither a path string nor a numeric handle is skipped and does not
            // count as naming an image.
            if (!path.isString() && !handle.isNumber()) continue;
            named = true;
            int h = truncatedNumber(handle, 0);
            if (h <= 0 && path.isString()) {
                h = cache.loadTextureFile(path.getCString()).handle;
                // The loaded handle is written back to the table, so a later draw with a positive
                // handle skips the load.
                table->setByString(machine, "handle", gmVariable::makeInt(h));
            }
            // The same table serves as texture and palette source; without a recoloured result the
            // plain handle is used.
            const int recoloured = recolouredTexture(target, machine, table, table);
            texture = recoloured >= 1 ? recoloured : h;
        }
    }
    // 2. to 4.
    if (named && texture < 1) return GM_OK;
    const int t = resolveSubImage(target, machine, texture);
    if (coordCount < 4) return GM_OK;
    float p[4][2];
    if (coordCount < 8) {
        const float x = coords[0], y = coords[1], w = coords[2], h = coords[3];
        // Corners go round from (x, y): 10, 20, 30, 40 gives (10,20), (40,20), (40,60), (10,60).
        // Numbers five to seven are ignored here.
        const float corners[4][2] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
        std::memcpy(p, corners, sizeof(p));
    } else {
        for (int k = 0; k < 4; ++k) p[k][0] = coords[2 * k], p[k][1] = coords[2 * k + 1];
    }
    // 5. The image's top row at P3 and P2.
    DrawListSystem& lists = target.graphics->drawLists;
    lists.emitTexturedTriangle(
        target.index, t, {{{p[0][0], p[0][1], 0, 1}, {p[1][0], p[1][1], 1, 1}, {p[2][0], p[2][1], 1, 0}}});
    lists.emitTexturedTriangle(
        target.index, t, {{{p[0][0], p[0][1], 0, 1}, {p[2][0], p[2][1], 1, 0}, {p[3][0], p[3][1], 0, 0}}});
    return GM_OK;
}

// Draws an animation's shown frame on the argument's shape, or on the unit square if it has none.
// Without an argument table the result is a plain unit square.
int drawListDrawAnimation(gmThread* a_thread) {
    const Target target = resolveTarget(a_thread);
    if (!target.graphics) return GM_OK;
    gmMachine* machine = a_thread->getMachine();
    AnimationSystem& animations = target.graphics->animations;
    gmTableObject* argument = a_thread->paramTable(0);
    gmTableObject* shape = nullptr;
    AnimationFrame frame;
    if (argument) {
        const GraphicsNames& names = target.graphics->names.of(machine);
        shape = argument->get(names.hostShape).getTableObject();
        const gmVariable index = argument->get(names.hostAnim);
        const gmVariable path = argument->get(names.path);
        // A live animation record takes precedence; the path is loaded as a still image only when
        // the index names no record.
        if (index.isInt() && animations.record(index.getInt())) {
            frame = animationFrameOf(animations, index.getInt());
        } else if (path.isString()) {
            frame.texture = target.service->textures().loadTextureFile(path.getCString()).handle;
        }
    }
    // 6.
    DrawListSystem& lists = target.graphics->drawLists;
    // These two fields belong to the whole draw list system, not to one list. They are set around
    // the emit calls and then restored, so later draws do not inherit this frame's animation or
    // program.
    const int savedAnimation = lists.currentAnimationIndex;
    const RenderProgramState savedProgram = lists.currentProgramState;
    lists.currentAnimationIndex = frame.animation;
    lists.currentProgramState = frame.program;
    if (shape)
        emitShapeTable(machine, *target.graphics, target.index, shape, frame.texture);
    else
        emitUnitSquare(lists, target.index, frame.texture);
    lists.currentAnimationIndex = savedAnimation;
    lists.currentProgramState = savedProgram;
    return GM_OK;
}

// Copies the contents of each other non-empty static list to the target. Target 0 sends them
// straight to the renderer; another target gets them appended as items to its own list.
int drawListDrawStaticSurface(gmThread* a_thread) {
    const Target target = resolveTarget(a_thread);
    if (!target.graphics) return GM_OK;
    DrawListSystem& lists = target.graphics->drawLists;
    Renderer* renderer = lists.renderer();
    // 1. and 2.
    if (!renderer || lists.poolSize() == 0) return GM_OK;
    const std::array<float, 4> view = lists.computeViewSize();
    std::vector<DrawItem> flattened;
    // 3.
    for (int other = 0; other < lists.poolSize(); ++other) {
        // The target is skipped so that it is not flattened into itself.
        if (other == target.index) continue;
        const DrawList& candidate = lists.getDrawList(other);
        if (!candidate.isStatic || (candidate.items.empty() && candidate.calls.empty())) continue;
        // One buffer is reused for all source lists, so it must be emptied or earlier lists would
        // be drawn again.
        flattened.clear();
        lists.flattenDrawList(other, flattened, false, nullptr);
        if (target.index != 0) {
            // One sequence number covers all items from a source list, and the list is touched
            // with that same number. Each item also takes the view computed at the start in place
            // of its own.
            const std::uint64_t sequence = lists.nextSequence();
            DrawList& list = target.list();
            for (DrawItem item : flattened) {
                item.viewRect = view;
                item.sequence = sequence;
                list.items.push_back(item);
            }
            lists.touchDrawList(list, sequence);
        } else {
            static constexpr float kIdentity[6] = {1, 0, 0, 1, 0, 0};
            for (const DrawItem& item : flattened) {
                // A clear item carries its colour in its first vertex and is not submitted as a
                // triangle.
                if (item.clearFlags != 0) {
                    const RenderVertex& first = item.vertices[0];
                    renderer->clear(first.r, first.g, first.b, first.a, item.clearFlags);
                    continue;
                }
                // Each item is one triangle, drawn with the identity matrix, depth switched off,
                // and default program and stencil states. A program held in the item is not passed
                // on.
                renderer->submitDraw(item.texture, item.vertices.data(), 3, view[0], view[1], view[2],
                                     view[3], item.distanceRange[0], item.distanceRange[1], RenderSelection{},
                                     kIdentity, RenderDepthState{false, false, false}, RenderProgramState{},
                                     RenderStencilState{});
            }
            // Counts one for the whole source list, however many triangles it held.
            lists.countFrameItems(1);
        }
        lists.getDrawList(other).calledThisFrame = true;
    }
    return GM_OK;
}

// Here `this` is a shape table, not a draw list, so resolveTarget is not used. The second argument
// picks the variant and counts as 0 if it is not a number.
int shapeBindEntityShader(gmThread* a_thread) {
    gmTableObject* shape = a_thread->getThis()->getTableObject();
    if (!shape) return GM_OK;
    gmMachine* machine = a_thread->getMachine();
    const gmVariable& variant = a_thread->paramVar(1);
    const int kind = getEntityShaderType(machine, a_thread->paramTable(0),
                                         variant.isNumber() ? truncatedNumber(variant, 0) : 0);
    // The kind is stored even when it is 0, so a lookup that yields 0 overwrites an earlier
    // binding.
    shape->setByString(machine, "_hostShaderProg", gmVariable::makeInt(kind));
    return GM_OK;
}
