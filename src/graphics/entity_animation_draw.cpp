// Entities drawn from their animation data: the list rebuilt from idleAnimData (or pulseAnimData
// while one of its animations plays) each drawing step, the entity's lists marked as retained
// entity lists with their tint and view, and, at compile time, every animated item brought up to
// its animation's frame of the moment. Frame choice happens when the list is flattened, so an item
// recorded once in a retained list follows its clock without being recorded again.
#include "graphics/entity_animation_draw.h"

#include <cmath>

#include "app/script/call_helpers.h"
#include "app/script/logging.h"
#include "graphics/animations.h"
#include "graphics/core/colour_maths.h"
#include "graphics/script_graphics.h"
#include "script/machine.h"
#include "script/table.h"

namespace {

// A null table, an absent member and a value that is not a number all give a_default; ints come
// back converted to float.
float numberOf(gmTableObject* a_table, const gmVariable& a_name, float a_default) {
    const gmVariable value = a_table ? a_table->get(a_name) : gmVariable();
    return value.isNumber() ? value.getFloatOrInt() : a_default;
}

// Only a non-zero number counts as set, NaN included. Strings, tables and null read as unset.
bool flagSet(const gmVariable& a_value) {
    if (a_value.isInt()) return a_value.getInt() != 0;
    if (a_value.isFloat()) return a_value.getFloat() != 0.0f || std::isnan(a_value.getFloat());
    return false;
}

// Follows the entry's anim table to its hostAnim index and checks that the animation system has a
// record for it. Any broken step gives -1, so callers that tested for a non-negative index may use
// record(index) without a null check.
int animIndexOf(const GraphicsNames& a_names, gmTableObject* a_entry, const AnimationSystem& a_animations) {
    gmTableObject* anim = a_entry ? a_entry->get(a_names.anim).getTableObject() : nullptr;
    const gmVariable index = anim ? anim->get(a_names.hostAnim) : gmVariable();
    return index.isInt() && a_animations.record(index.getInt()) ? index.getInt() : -1;
}

// The text a member reads as when looked up by name: a string, else "null" or the value's text.
const char* memberText(gmMachine* a_machine, gmTableObject* a_table, const gmVariable& a_name,
                       char (&a_buffer)[64]) {
    const gmVariable value = a_table->get(a_name);
    if (value.isString()) return value.getCString();
    if (value.isNull()) return "null";
    // The text may lie in the caller's buffer, so it must be used before the same buffer is passed
    // in again. The two colour lookups in drawEntityAnimation share one buffer in that way.
    return value.asString(a_machine, a_buffer, static_cast<int>(sizeof(a_buffer)));
}

int listIndexOf(const GraphicsNames& a_names, gmTableObject* a_list) {
    const gmVariable value = a_list->get(a_names.hostListIdx);
    return value.isInt() ? value.getInt() : 0;
}

void resetProgram(RenderProgramState& a_program) {
    a_program = RenderProgramState{};
}

}  // namespace

// Copies the list's tint onto the item. With the list's selection disabled the item keeps whatever
// selection it already had.
void DrawListSystem::applyListSelection(const DrawList& a_list, DrawItem& a_item) const {
    if (!a_list.selection.enabled) return;
    a_item.selection = a_list.selection;
    const LoadedAnimation* r = animations ? animations->record(a_item.animationIndex) : nullptr;
    if (!r || r->frameIndexBits.empty()) return;
    // The frame number wraps around the table: with 5 entries, frame 7 reads entry 2. A negative
    // frame is raised to 0 first, since converting it to size_t would give a huge number.
    const auto at = static_cast<size_t>(std::max(r->currentFrame, 0)) % r->frameIndexBits.size();
    a_item.selection.fadeFromColour = r->frameIndexBits[at] == 4;
}

// Brings one item to its animation's current frame, by one of three routes chosen from the item's
// program: palette blend, indexed palette or plain texture. False is returned only for a hidden
// animation; an item without an animation, or whose animation shows no frame, is kept as it was
// recorded.
bool DrawListSystem::refreshAnimationItem(const DrawList& a_list, DrawItem& a_item) {
    LoadedAnimation* r = animations ? animations->record(a_item.animationIndex) : nullptr;
    if (!r) return true;
    if (r->hidden) return false;
    const int f = r->shownFrame();
    if (f < 0) return true;
    const int index = a_item.animationIndex;
    RenderProgramState& program = a_item.program;
    if (program.programKind == kProgramPaletteBlend) {
        const LoadedAnimation* o = animations->record(r->overlayAnimation);
        const int g = o ? o->shownFrame() : -1;
        // A blend needs index frames on both sides; an overlay without a record or a shown frame
        // leaves g at -1 and fails here.
        if (g >= 0 && r->isIndexFrame(f) && o->isIndexFrame(g)) {
            const int backIndex = animations->frameIndexTexture(index, f);
            const int frontIndex = animations->frameIndexTexture(r->overlayAnimation, g);
            const int wA = r->widthOf(f), hA = r->heightOf(f), wB = o->widthOf(g), hB = o->heightOf(g);
            // Everything is checked before the item is written, so a failed blend reaches the
            // fallback with its program untouched. The size tests also keep the frontScale
            // divisions away from zero.
            if (backIndex > 0 && frontIndex > 0 && wA > 0 && hA > 0 && wB > 0 && hB > 0) {
                const int overlay = r->overlayAnimation;
                animations->applyPaletteBank(index);
                animations->applyPaletteBank(overlay);
                a_item.texture = backIndex;
                program.extraTextures = {frontIndex, animations->paletteTexture(index),
                                         animations->paletteTexture(overlay)};
                // For a 64x32 frame with a 128x32 overlay, backWidth is 128 and frontScale is
                // {0.5, 1}.
                program.backWidth = 2.0f * static_cast<float>(wA);
                program.frontScale = {static_cast<float>(wA) / static_cast<float>(wB),
                                      static_cast<float>(hA) / static_cast<float>(hB)};
                return true;
            }
        }
        // Fallback when the pair cannot be blended: the base animation is shown alone, as an
        // indexed frame if its textures exist, else from its ordinary frame texture.
        r = animations->record(index);
        bool applied = false;
        if (r->isIndexFrame(f)) {
            animations->applyPaletteBank(index);
            applied = true;
            const int palette = animations->paletteTexture(index);
            const int map = animations->frameIndexTexture(index, f);
            const int width = animations->record(index)->widthOf(f);
            if (palette > 0 && map > 0 && width > 0) {
                // The blend's extra textures and scale must go before the program becomes another
                // kind, or they would stay on the item.
                resetProgram(program);
                program.programKind = kProgramIndexedPalette;
                program.paletteTexture = palette;
                program.indexWidth = 2.0f * static_cast<float>(width);
                a_item.texture = map;
                return true;
            }
        }
        // The flag keeps the bank from being applied twice when the indexed attempt got that far
        // and then lacked a texture or width.
        if (!applied) animations->applyPaletteBank(index);
        resetProgram(program);
        r = animations->record(index);
        a_item.texture = r->frameTextures[static_cast<size_t>(f)];
        return true;
    }
    // The palette is renewed for every list, but the index texture and its width follow the clock
    // only in retained lists. Other lists keep the frame they were recorded with.
    if (program.programKind == kProgramIndexedPalette) {
        animations->applyPaletteBank(index);
        program.paletteTexture = animations->paletteTexture(index);
        if (a_list.retained) {
            a_item.texture = animations->frameIndexTexture(index, f);
            program.indexWidth = 2.0f * static_cast<float>(animations->record(index)->widthOf(f));
        }
        return true;
    }
    if (a_list.retained) {
        animations->applyPaletteBank(index);
        a_item.texture = animations->record(index)->frameTextures[static_cast<size_t>(f)];
    }
    return true;
}

// Chooses the animation data, resets the list through its script method, prepares the palettes,
// then gives each entry a matrix and lets the script's drawAnimation record it. An entity lacking
// drawList or mainpb is left alone.
void drawEntityAnimation(gmMachine* a_machine, ScriptGraphics& a_graphics, gmTableObject* a_entity,
                         GraphicsService& a_service) {
    // 1.
    if (!a_entity) return;
    const GraphicsNames& names = a_graphics.names.of(a_machine);
    gmTableObject* listTable = a_entity->get(names.drawList).getTableObject();
    gmTableObject* body = a_entity->get(names.mainpb).getTableObject();
    if (!listTable || !body) return;
    AnimationSystem& animations = a_graphics.animations;
    // 2.
    gmTableObject* data = a_entity->get(names.idleAnimData).getTableObject();
    // One playing entry is enough for the whole pulse table to replace the idle one. With none
    // playing, the idle data stay chosen.
    if (gmTableObject* pulse = a_entity->get(names.pulseAnimData).getTableObject()) {
        // Entries are keyed 0, 1, 2 and so on, and the first gap ends the walk: with key 2
        // missing, an entry at 3 is not seen. The later loops follow the same rule.
        for (int k = 0;; ++k) {
            gmTableObject* entry = pulse->get(k).getTableObject();
            if (!entry) break;
            const int index = animIndexOf(names, entry, animations);
            if (index >= 0 && animations.record(index)->playing) {
                data = pulse;
                break;
            }
        }
    }
    if (!data) return;
    // Entries and their anims stay reachable through the entity while scripts run below.
    gmCollectionGuard hold(a_machine);
    // 3.
    const int status = callScriptMethod(a_machine, gmVariable(listTable), names.reset, nullptr, 0);
    if (status == CALL_EXCEPTION || status == CALL_FAILED) printScriptErrors(a_machine);
    // Read after reset, because the script method may have changed the table.
    const int listIndex = listIndexOf(names, listTable);
    DrawListSystem& lists = a_graphics.drawLists;
    if (listIndex < 0 || listIndex >= lists.poolSize()) return;
    lists.getDrawList(listIndex).isStatic = false;
    // 4.
    const float angle = numberOf(body, names.ang, 0.0f);
    const float flip = numberOf(a_entity, names.xFlip, 1.0f);
    const float x = numberOf(body, names.x, 0.0f), y = numberOf(body, names.y, 0.0f);
    const float z = numberOf(a_entity, names.z, 0.0f);
    const float cosine = std::cos(angle), sine = std::sin(angle);
    // 5. Palettes, overlays included.
    for (int k = 0;; ++k) {
        gmTableObject* entry = data->get(k).getTableObject();
        if (!entry) break;
        const int index = animIndexOf(names, entry, animations);
        // An entry without a loaded animation is passed over and does not end the walk, unlike a
        // missing entry.
        if (index < 0) continue;
        LoadedAnimation& r = *animations.record(index);
        const gmVariable bank = entry->get(names.paletteBank);
        if (bank.isInt() && bank.getInt() >= 0) r.paletteBank = bank.getInt();
        // Fallback colours. GameGraphicsService writes to the array only when it finds the name,
        // so an unknown name leaves white for the fill and near-black for the outline.
        float fill[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        float outline[4] = {0.1f, 0.1f, 0.12f, 1.0f};
        char text[64];
        a_service.lookupSchemeColour(memberText(a_machine, entry, names.colour2, text), fill);
        a_service.lookupSchemeColour(memberText(a_machine, entry, names.colour1, text), outline);
        // Only red, green and blue enter the palette; both alpha values are dropped.
        r.palette =
            buildTwoColourPaletteFromColours(fill[0], fill[1], fill[2], outline[0], outline[1], outline[2]);
        animations.storePaletteBank(index);
    }
    // 6.
    gmTableObject* registration = a_entity->get(names.bottomLeftRegistration).getTableObject();
    for (int k = 0;; ++k) {
        gmTableObject* entry = data->get(k).getTableObject();
        if (!entry) break;
        // Overlays are not drawn as entries of their own. Their palettes were still prepared in
        // step 5, because refreshAnimationItem reads them when it blends the overlay with its
        // base.
        if (flagSet(entry->get(names.attachedAsOverlay))) continue;
        if (animIndexOf(names, entry, animations) < 0) continue;
        const float animWidth = numberOf(entry, names.animWidth, 0.0f);
        const float animHeight = numberOf(entry, names.animHeight, 0.0f);
        const float w = animWidth * numberOf(entry, names.scaleX, 1.0f);
        const float h = animHeight * numberOf(entry, names.scaleY, 1.0f);
        float left = 0.0f, bottom = 0.0f;
        // A registration gives every entry the same corner. Otherwise the entry is centred on its
        // offset by its unscaled size: animWidth 40 and ofsX 5 give left -15, and scaleX alters w
        // but not left.
        if (registration) {
            left = numberOf(registration, names.x, 0.0f);
            bottom = numberOf(registration, names.y, 0.0f);
        } else {
            left = numberOf(entry, names.ofsX, 0.0f) - animWidth / 2.0f;
            bottom = numberOf(entry, names.ofsY, 0.0f) - animHeight / 2.0f;
        }
        DrawList& list = lists.getDrawList(listIndex);
        if (list.matrixStack.empty()) list.matrixStack.emplace_back();
        // Scales, mirrors, rotates and then moves to the body. With angle 0, flip -1, w 40, h 20,
        // corner (-20, -10) and body (100, 50), the origin lands at (120, 40) and the x axis runs
        // 40 to the left, ending at 80: a mirror image about x 100.
        list.matrixStack.back() = DrawMatrix{w * flip * cosine,
                                             -h * sine,
                                             w * flip * sine,
                                             h * cosine,
                                             flip * cosine * left - sine * bottom + x,
                                             flip * sine * left + cosine * bottom + y,
                                             z + numberOf(entry, names.zofs, 0.0f)};
        gmVariable method = listTable->get(names.drawAnimation);
        gmVariable self(listTable);
        // A function on the list table itself wins. Otherwise the behaviour's is taken, and self
        // becomes the behaviour table along with it.
        if (!method.isFunction()) {
            gmTableObject* behaviour = behaviorOf(a_machine, listTable);
            if (behaviour && behaviour != listTable) {
                method = behaviour->get(names.drawAnimation);
                self = gmVariable(behaviour);
            }
        }
        if (gmFunctionObject* function = method.getFunctionObject()) {
            const gmVariable argument = entry->get(names.anim);
            const int called = callScriptFunction(a_machine, function, self, &argument, 1);
            // A failing script is reported and the next entry is still drawn.
            if (called == CALL_EXCEPTION || called == CALL_FAILED) printScriptErrors(a_machine);
        }
    }
    // 7.
    if (listIndex < lists.poolSize()) {
        DrawList& list = lists.getDrawList(listIndex);
        if (!list.matrixStack.empty()) list.matrixStack.back() = DrawMatrix{};
    }
}

void configureEntityDrawLists(gmMachine* a_machine, ScriptGraphics& a_graphics, gmTableObject* a_entity,
                              const RenderSelection& a_tint) {
    if (!a_entity) return;
    DrawListSystem& lists = a_graphics.drawLists;
    const GraphicsNames& names = a_graphics.names.of(a_machine);
    // The order matters: position 0 is the main list, and the loop tells it from the sub-lists by
    // m alone.
    const gmVariable* members[3] = {&names.drawList, &names.drawListIdle, &names.drawListPulse};
    for (int m = 0; m < 3; ++m) {
        gmTableObject* table = a_entity->get(*members[m]).getTableObject();
        const gmVariable index = table ? table->get(names.hostListIdx) : gmVariable();
        if (!index.isInt() || index.getInt() < 0 || index.getInt() >= lists.poolSize()) continue;
        DrawList& list = lists.getDrawList(index.getInt());
        const bool main = m == 0;
        list.retained = true;
        list.subList = !main;
        // Sub-lists get a default selection, which overwrites any tint the pooled list still
        // carried.
        list.selection = main ? a_tint : RenderSelection{};
        // An empty main list becomes retained and tinted, but is not marked as touched and takes
        // no sequence number.
        if (!main || (list.items.empty() && list.calls.empty())) continue;
        list.touchedThisFrame = true;
        list.entitySubmitted = true;
        list.firstTouchSequence = lists.nextSequence();
        const std::array<float, 4> view = lists.computeViewSize();
        // Retained items and calls still hold the view and layer they were recorded under.
        // Overwriting both lets old recordings appear in the present view without being recorded
        // again.
        for (DrawItem& item : list.items) {
            item.viewRect = view;
            item.layer = lists.drawLayer;
        }
        for (DrawCall& call : list.calls) {
            call.viewRect = view;
            call.layer = lists.drawLayer;
        }
    }
}
