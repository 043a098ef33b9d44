/*
 * Joins the renderer, texture cache, script graphics state and screenshot writer behind one
 * service. Many methods only pass their arguments on with m_script, which holds the draw lists,
 * animations and colours they share; a leading :: calls the free function of the same name instead
 * of the method itself. initRenderer must succeed before the draw lists are given a renderer.
 * captureFrame compiles the draw lists itself, whereas renderFrame does not, so compileDrawLists
 * has to be called separately for new list contents to be shown.
 */
#include "graphics/game_graphics_service.h"

#include <algorithm>
#include <iterator>

#include "app/host_context.h"
#include "data/vfs.h"
#include "graphics/anim_api.h"
#include "graphics/entity_animation_draw.h"
#include "graphics/entity_shaders.h"
#include "graphics/text/text_entry_overlay.h"
#include "graphics/text/text_print_api.h"
#include "graphics/ground_fill.h"
#include "graphics/ground_surface.h"
#include "graphics/shape_helpers.h"
#include "graphics/video_api.h"
#include "platform/sdl/sdl3_time.h"
#include "script/machine.h"
#include "script/table.h"

bool GameGraphicsService::initRenderer(sdl3::SDL_Window* a_window) {
    const bool ready = m_renderer.init(a_window);
    // A failed init publishes null, so the draw lists do not keep a pointer to a renderer that is
    // not ready.
    m_script.drawLists.publishRenderer(ready ? &m_renderer : nullptr);
    return ready;
}

void GameGraphicsService::shutdownRenderer() {
    // Withdrawn before the shutdown, so the draw lists hold no pointer to the renderer while it is
    // being taken down.
    m_script.drawLists.publishRenderer(nullptr);
    m_renderer.shutdown();
}

// Asks each group of natives in turn and takes the first non-null answer; whatever no group claims
// goes to the neutral service. The order decides only if two groups answer for the same native.
gmNativeFunction GameGraphicsService::native(GraphicsNative a_which) {
    if (gmNativeFunction own = animNative(a_which)) return own;
    if (gmNativeFunction own = scriptGraphicsNative(a_which)) return own;
    if (gmNativeFunction own = videoNative(a_which)) return own;
    if (a_which == GraphicsNative::printInfo) return printInfoNative();
    if (gmNativeFunction own = shapeHelperNative(a_which)) return own;
    if (gmNativeFunction own = groundFillNative(a_which)) return own;
    return NeutralGraphicsService::native(a_which);
}

void GameGraphicsService::loadDefaultColours() {
    // Before the data are mounted there is nothing to read, and nothing is said.
    const Vfs& files = *m_script.files;
    if (files.archives().empty() && files.assetFolders().empty()) return;
    loadColoursFile(m_script, kDefaultColoursPath);
}

// a_rgba is both input and output: its four values seed the lookup and are overwritten only on
// success. drawEntityAnimation relies on this for its fallback colours, and so ignores the result.
bool GameGraphicsService::lookupSchemeColour(const char* a_name, float* a_rgba) {
    if (!a_name) return false;
    ColourValue colour{a_rgba[0], a_rgba[1], a_rgba[2], a_rgba[3]};
    if (!m_script.colours.lookupScheme(a_name, colour)) return false;
    a_rgba[0] = colour.r;
    a_rgba[1] = colour.g;
    a_rgba[2] = colour.b;
    a_rgba[3] = colour.a;
    return true;
}

void GameGraphicsService::setDrawListColour(int a_list, const float* a_rgba) {
    if (a_list < 0 || a_list >= m_script.drawLists.poolSize()) return;
    DrawList& list = m_script.drawLists.getDrawList(a_list);
    const std::array<float, 4> colour{a_rgba[0], a_rgba[1], a_rgba[2], a_rgba[3]};
    // Replaces the top colour instead of pushing another, so repeated calls do not deepen the
    // stack. An empty stack gets its first entry; an index outside the pool was ignored above.
    if (list.colourStack.empty())
        list.colourStack.push_back(colour);
    else
        list.colourStack.back() = colour;
}

bool GameGraphicsService::captureFrame(CapturedFrame& a_frame) {
    // Tested before compiling, so without a ready renderer the draw lists are left as they are.
    if (!m_renderer.ready()) return false;
    compileDrawLists();
    return m_renderer.captureFrame(a_frame);
}

void GameGraphicsService::renderFrame(int a_drawableWidth, int a_drawableHeight, float a_left, float a_right,
                                      float a_bottom, float a_top, CapturedFrame* a_capture, bool a_present) {
    // The viewport, not the drawable: a letterboxed drawable is larger than what is read back.
    const bool fitted = m_viewWidth > 0 && m_viewHeight > 0;
    // With a 1280x720 view in a 1280x800 drawable, the frame is rendered at 1280x720. Until
    // setViewport has given two positive sizes, the drawable's own size is used.
    m_renderer.renderFrame(fitted ? m_viewWidth : a_drawableWidth, fitted ? m_viewHeight : a_drawableHeight,
                           a_left, a_right, a_bottom, a_top, a_capture, a_present);
    // Comes after the renderer's call, so the cache starts its next frame once this one has been
    // rendered.
    m_textures.beginFrame();
}

void GameGraphicsService::setViewport(int a_x, int a_y, int a_width, int a_height, int a_drawableWidth,
                                      int a_drawableHeight) {
    // Kept for renderFrame; a zero or negative size sends it back to the drawable's size.
    m_viewWidth = a_width;
    m_viewHeight = a_height;
    m_renderer.setViewport(a_x, a_y, a_width, a_height, a_drawableWidth, a_drawableHeight);
}

void GameGraphicsService::captureScreenshot(gmMachine* a_machine, CapturedFrame&& a_frame) {
    m_screenshots.capture(a_machine, screenshotGameProcess(a_machine), std::move(a_frame));
}

gmTableObject* screenshotGameProcess(gmMachine* a_machine) {
    // The cast gives null for a host of another type. That case, an empty stack and a bottom entry
    // that is not a table all fall through to the __qb_active global.
    if (auto* context = dynamic_cast<HostContext*>(a_machine->getHost())) {
        const ProcessStack& stack = context->processes().stack;
        if (!stack.empty() && stack.entries().front().isTable())
            return stack.entries().front().getTableObject();
    }
    return a_machine->getGlobals()->getByString(a_machine, "__qb_active").getTableObject();
}

int GameGraphicsService::loadTextureFile(const std::string& a_path, int* a_width, int* a_height, bool* a_decoded) {
    const TextureFileInfo info = m_textures.loadTextureFile(a_path);
    // Each output is optional and is skipped when its pointer is null; the handle is returned
    // either way.
    if (a_width) *a_width = info.width;
    if (a_height) *a_height = info.height;
    if (a_decoded) *a_decoded = info.decoded;
    return info.handle;
}

void GameGraphicsService::registerVideoLibrary(gmMachine* a_machine) {
    ::registerVideoLibrary(a_machine, *this);
}

gmVariable GameGraphicsService::newOnlineTextureTable(gmMachine* a_machine, const std::string& a_key,
                                                      std::string_view a_png) {
    return ::newOnlineTextureTable(a_machine, m_textures, a_key, a_png);
}

gmTableObject* GameGraphicsService::ensureTextureMember(gmMachine* a_machine, gmTableObject* a_table,
                                                        const std::string& a_path, float a_width, float a_height) {
    return ::ensureTextureMember(a_machine, a_table, a_path, a_width, a_height);
}

void GameGraphicsService::ensureDimensionsMember(gmMachine* a_machine, gmTableObject* a_table, const char* a_member,
                                                 float a_defaultX, float a_defaultY) {
    ::ensureDimensionsMember(a_machine, a_table, a_member, a_defaultX, a_defaultY);
}

void GameGraphicsService::setEntityAnimationsActive(gmMachine* a_machine, gmTableObject* a_entity, bool a_active) {
    ::setEntityAnimationsActive(a_machine, m_script.animations, a_entity, a_active);
}

void GameGraphicsService::deactivateAnimation(int a_index) {
    // Only the active flag is cleared and the record stays loaded. An index without a record is
    // ignored.
    if (LoadedAnimation* record = m_script.animations.record(a_index)) record->active = false;
}

int GameGraphicsService::getEntityShaderType(gmMachine* a_machine, gmTableObject* a_entity, int a_variant) {
    return ::getEntityShaderType(a_machine, a_entity, a_variant);
}

int GameGraphicsService::vertexShaderParamIndex(int a_shaderType, const char* a_name) {
    return ::vertexShaderParamIndex(a_shaderType, a_name);
}

void GameGraphicsService::drawEntityAnimation(gmMachine* a_machine, gmTableObject* a_entity) {
    ::drawEntityAnimation(a_machine, m_script, a_entity, *this);
}

void GameGraphicsService::configureEntityDrawLists(gmMachine* a_machine, gmTableObject* a_entity) {
    RenderSelection tint;
    // Without a host context the tint keeps its defaults, and the lists are still configured with
    // it.
    if (HostContext* host = findHostContext(a_machine)) {
        const EntityService::SelectionTint chosen = host->services().entities->entitySelectionColour(a_machine, a_entity);
        tint.enabled = chosen.enabled;
        // Copies as many components as the service's colour has, so the tint's array must be at
        // least that long.
        std::copy(std::begin(chosen.colour), std::end(chosen.colour), tint.colour.begin());
        tint.amount = chosen.amount;
        tint.fadeFromColour = chosen.fadeFromColour;
    }
    ::configureEntityDrawLists(a_machine, m_script, a_entity, tint);
}

// Whole half-seconds are counted with integer division and even counts show the caret: 1200 ms
// gives 2 and shows it, 700 ms gives 1 and hides it. The clock is global, so the blink does not
// restart when an entry begins.
void GameGraphicsService::drawTextEntryOverlay(gmMachine* a_machine, const TextEntryState& a_entry) {
    // The caret shows for half a second and hides for half a second.
    const bool caret = (sdl3::SDL_GetTicksNS() / 1000000u / 500u) % 2u == 0u;
    ::drawTextEntryOverlay(a_machine, m_script, a_entry, caret);
}

gmNativeFunction GameGraphicsService::videoHelperNative(VideoHelper a_helper) {
    return videoHelperNativeOf(a_helper);
}

void GameGraphicsService::drawGroundSurface(gmMachine* a_machine) {
    ::drawGroundSurface(a_machine, m_script);
}
