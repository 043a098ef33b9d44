// What the shell and the save data need of graphics: the named colours, the ground's scratch
// tables, the five drawing helpers that start-up binds as globals, the renderer on the window with
// its per-step calls, the values shared with the shell (camera, zoom, view flags), and the frame
// capture.
#pragma once

#include <string>
#include <string_view>

#include "script/value.h"
#include "services/captured_frame.h"
#include "services/text_entry.h"

class gmMachine;
class gmTableObject;

// ---- The natives of this subsystem that registration binds, one entry per native.
#define QB_GRAPHICS_NATIVES(X)                                                                     \
    X(videoIsPointInView, "Video.isPointInView")                                                   \
    X(videoGetTexture, "Video.getTexture")                                                         \
    X(videoGetTextureExt, "Video.getTextureExtX")                                                  \
    X(videoLoadTexture, "Video.loadTexture")                                                       \
    X(videoLoadTextureFromSaveRequest, "Video.loadTextureFromSaveRequest")                         \
    X(videoUnloadTextureByHandle, "Video.unloadTextureByHandle")                                   \
    X(videoUnloadTexture, "Video.unloadTexture")                                                   \
    X(videoGetTextureMemFree, "Video.getTextureMemFree")                                           \
    X(videoCreateDrawList, "Video.createDrawList")                                                 \
    X(videoLoadAnimation, "Video.loadAnimation")                                                   \
    X(videoBeginShape, "Video.beginShape")                                                         \
    X(videoCreatePalette, "Video.createPalette")                                                   \
    X(colourLoad, "ColourManager.load")                                                            \
    X(colourGetColour, "ColourManager.getColour")                                                  \
    X(colourSetColour, "ColourManager.setColour")                                                  \
    X(colourGetColourID, "ColourManager.getColourID")                                              \
    X(colourGetColourNames, "ColourManager.getColourNames")                                        \
    X(colourGetCurrentFilename, "ColourManager.getCurrentFilename")                                \
    X(colourMakeInterpolatedColour, "ColourManager.makeInterpolatedColour")                        \
    X(animationLoad, "AnimationModule.loadAnimation")                                              \
    X(animationUnload, "AnimationModule.unloadAnimation")                                          \
    X(animationUnloadAll, "AnimationModule.unloadAll")                                             \
    X(colour, "COLOUR")                                                                            \
    X(colourMakeInterpolated, "COLOUR_MakeInterpolatedColour")                                     \
    X(schemeSetColour, "COLOURSCHEME_SetColour")                                                   \
    X(schemeGetColour, "COLOURSCHEME_GetColour")                                                   \
    X(schemeGetId, "COLOURSCHEME_GetCOLOURSCHEMEID")                                               \
    X(schemeSetInterpolatedColour, "COLOURSCHEME_SetInterpolatedColour")                           \
    X(schemeSetAnimationPaletteColour, "COLOURSCHEME_SetAnimationPaletteColour")                   \
    X(schemeSetInterpolatedAnimationPalette, "COLOURSCHEME_SetInterpolatedAnimationPaletteColour") \
    X(schemeSetGeneratedPaletteColour, "COLOURSCHEME_SetGeneratedPaletteColour")                   \
    X(schemeSetColourScheme, "COLOURSCHEME_SetColourScheme")                                       \
    X(schemeGetCurrentSchemeId, "COLOURSCHEME_GetCurrentSchemeID")                                 \
    X(matrix4, "MATRIX4")                                                                          \
    X(calculateFillVerts, "GAME_CalculateFillVerts")                                               \
    X(calculateTriangleFillVerts, "GAME_CalculateTriangleFillVerts")                               \
    X(calculateCurveFillVerts, "GAME_CalculateCurveFillVerts")                                     \
    X(printInfo, "PRINTINFO")                                                                      \
    X(drawFilledRoundedRectCentered, "VIDEOHELPER_DrawFilledRoundedRectCentered")                  \
    X(drawFilledHalfRoundedRectCentered, "VIDEOHELPER_DrawFilledHalfRoundedRectCentered")          \
    X(drawRoundedRectCentered, "VIDEOHELPER_DrawRoundedRectCentered")                              \
    X(drawFilledPolygon, "VIDEOHELPER_DrawFilledPolygon")                                          \
    X(drawFilledCircle, "VIDEOHELPER_DrawFilledCircle")                                            \
    X(drawFilledDonut, "VIDEOHELPER_DrawFilledDonut")                                              \
    X(createTextBubble, "VIDEOHELPER_CreateTextBubble")                                            \
    /* The DrawList drawing and text methods of later work share this one. */                      \
    X(drawListNotBuilt, "DrawList drawing")                                                        \
    X(entityLoadAnimation, "Entity.loadAnimation")

enum class GraphicsNative : int {
#define QB_NATIVE_ID(id, name) id,
    QB_GRAPHICS_NATIVES(QB_NATIVE_ID)
#undef QB_NATIVE_ID
        count
};

namespace sdl3 {
struct SDL_Window;
}

enum class VideoHelper { drawThickLine2D, drawFilledRect, drawRect, drawFilledRectCentered, drawCircle };

// The process-wide values graphics shares with the shell's loop and camera.
struct GraphicsViewState {
    float cameraX = 0.0f, cameraY = 0.0f, cameraZ = 0.0f;
    float zoom = 1.0f;
    bool screenSpace = false;        // draw in screen units (start-up screens, overlays)
    bool fixedView = false;          // views ignore the camera
    int renderWidth = 0, renderHeight = 0;
    gmTableObject* testDrawEntity = nullptr;  // the table whose testDraw hook runs
};

inline constexpr int kClearAll = 7;  // colour, depth and stencil

class GraphicsService {
public:
    virtual ~GraphicsService() = default;
    // Where screenshots are written: root/screenshots unless changed.
    virtual void setScreenshotFolder(const std::string& folder) = 0;
    // Reads the colour file through the mounted file system into the named-colour table.
    virtual void loadDefaultColours() = 0;
    // Makes sure g_GroundResizeNoRotate_tmpVerts and g_TriangleGround_tmpVerts are tables.
    virtual void ensureGroundScratchTables(gmMachine* machine) = 0;
    virtual gmNativeFunction videoHelperNative(VideoHelper helper) = 0;
    // Compiles the draw lists for the current frame and captures it; false without a renderer.
    virtual bool captureFrame(CapturedFrame& frame) = 0;

    // ---- Registration and the text helpers of the system functions.
    virtual gmNativeFunction native(GraphicsNative which) = 0;
    // The draw-list methods on a script table (the Video table is the root list).
    virtual void registerDrawListMethods(gmMachine* machine, gmTableObject* table) = 0;
    virtual void ensureVideoRootDrawList(gmMachine* machine) = 0;
    // Fills the localised-text table once, as soon as the file system is mounted.
    virtual void loadExtraStrings() = 0;
    // The localised text of `text`, or null when the table has none.
    virtual const std::string* localisedText(const std::string& text) = 0;
    // {ACCEPT} and {JUMP} to {CROSS}, {CANCEL} to {CIRCLE}, {LSX}/{LSY} to {LS}, {RSX}/{RSY} to {RS}.
    virtual void normaliseButtonTags(std::string& text) = 0;
    // The path itself when the file system has it, else its "en/" or platform variant, else unchanged.
    virtual std::string resolveAssetPath(const std::string& path) = 0;

    // The renderer. initRenderer makes the GL context on the window (false on any failure);
    // shutdownRenderer is safe after a failed init. Without a ready renderer, renderFrame only
    // discards the queued commands. The bodies here are a host without a renderer.
    virtual bool initRenderer(sdl3::SDL_Window*) { return false; }
    virtual void shutdownRenderer() {}
    virtual bool rendererReady() { return false; }
    virtual void clear(float /*r*/, float /*g*/, float /*b*/, float /*a*/, int /*flags*/) {}
    // The capture, when given, receives RGBA rows bottom-up.
    virtual void renderFrame(int /*drawableWidth*/, int /*drawableHeight*/, float /*left*/, float /*right*/,
                             float /*bottom*/, float /*top*/, CapturedFrame* /*capture*/, bool /*present*/) {}
    virtual void discardCommands() {}
    // 0 x 0 renders straight to the window.
    virtual void setOffscreenSize(int /*width*/, int /*height*/) {}
    virtual void setViewport(int /*x*/, int /*y*/, int /*width*/, int /*height*/, int /*drawableWidth*/,
                             int /*drawableHeight*/) {}
    virtual void compileDrawLists() {}
    // Counters the frame-limit summary prints.
    virtual int triangleCount() { return 0; }
    virtual int printCount() { return 0; }
    virtual int currentColourScheme() { return 0; }
    GraphicsViewState& view() { return m_view; }

    // The main loop's per-step calls.
    virtual void shapeHousekeeping() {}
    virtual void uploadPendingAnimationFrames() {}
    virtual void advanceAnimations(double /*elapsedMs*/) {}
    virtual void registerVideoLibrary(gmMachine*) {}
    virtual void drawGroundSurface(gmMachine*) {}
    // The named colour under the current scheme, else plainly; rgba unchanged when not found.
    virtual bool lookupSchemeColour(const char* /*name*/, float* /*rgba*/) { return false; }
    virtual void captureScreenshot(gmMachine*, CapturedFrame&&) {}

    // Drawing into a draw list. loadTextureFile answers a handle of 0 or less when it fails; the
    // picture may decode without a texture (no renderer).
    virtual int loadTextureFile(const std::string& /*path*/, int* /*width*/, int* /*height*/,
                                bool* /*decoded*/ = nullptr) {
        return 0;
    }
    virtual gmVariable newScriptDrawList(gmMachine*) { return gmVariable(); }
    // Overwrites the top of the list's colour stack.
    virtual void setDrawListColour(int /*list*/, const float* /*rgba*/) {}
    virtual void emitTexturedQuad(int /*list*/, int /*texture*/, float /*x0*/, float /*y0*/, float /*x1*/,
                                  float /*y1*/) {}

    // ---- Text entry: the shell owns the field and feeds it; graphics edits and draws it.
    // Appends typed or pasted text (see appendTextEntryText for the sound rules).
    virtual void appendTextEntryInput(TextEntryState& entry, const std::string& text) = 0;
    // Closes an active field, putting the saved text back on cancel; the shell stops the
    // platform's text input.
    virtual void stopTextEntry(TextEntryState& entry, bool accept) = 0;
    // Rebuilds the overlay while the field is active.
    virtual void drawTextEntryOverlay(gmMachine* machine, const TextEntryState& entry) = 0;
    // ---- Entity set-up: raised while an entity's constructor runs, so draw lists made there belong
    // to the entity.
    virtual void adjustEntitySetupDepth(int /*delta*/) {}
    // ---- Textures from downloaded pictures: the PNG bytes decoded into a texture registered under
    // the key, as a texture script table; null when they do not decode (and while graphics has no
    // textures).
    virtual gmVariable newOnlineTextureTable(gmMachine*, const std::string& /*key*/, std::string_view /*png*/) {
        return gmVariable();
    }
    // ---- Entities and their draw lists, for the entity model.
    virtual gmVariable newStaticScriptDrawList(gmMachine*) { return gmVariable(); }
    // Starts or stops every animation the entity registered.
    virtual void setEntityAnimationsActive(gmMachine*, gmTableObject* /*entity*/, bool /*active*/) {}
    // The number of loaded animation records, and one's active flag cleared (records stay).
    virtual int loadedAnimationCount() { return 0; }
    virtual void deactivateAnimation(int /*index*/) {}
    // The entity's vertex-shader kind for a variant, and a parameter's position in its names (-1).
    virtual int getEntityShaderType(gmMachine*, gmTableObject* /*entity*/, int /*variant*/) { return 0; }
    virtual int vertexShaderParamIndex(int /*shaderType*/, const char* /*name*/) { return -1; }
    // The entity draw pass: the idle animation drawn into the entity's list, the entity's lists
    // configured after its draw, a list's retain flag cleared.
    virtual void drawEntityAnimation(gmMachine*, gmTableObject* /*entity*/) {}
    virtual void configureEntityDrawLists(gmMachine*, gmTableObject* /*entity*/) {}
    virtual void clearDrawListRetained(int /*list*/) {}
    // Items of animation `fire` rise to at least top + z, of `bomb` to top + 2z (top: the highest
    // other item), in white; depths never fall.
    virtual void liftAnimationsToFront(int /*list*/, int /*fire*/, int /*bomb*/, float /*z*/) {}

    // ---- Loading screens: the script tables a level's loading screen shows.
    // The table's `texture` member (made when it is not a table) with path, w, h and handle set.
    virtual gmTableObject* ensureTextureMember(gmMachine* machine, gmTableObject* table, const std::string& path,
                                               float width, float height) = 0;
    // The table under `member` (made when it is not a table) with x and y filled in where missing.
    virtual void ensureDimensionsMember(gmMachine* machine, gmTableObject* table, const char* member,
                                        float defaultX, float defaultY) = 0;
    // A new colour table of r, g, b, a.
    virtual gmVariable newScriptColour(gmMachine* machine, float r, float g, float b, float a) = 0;

    // ---- Printing on the shell's own screens: list.print(0, y, 0, text, size, centred), its
    // result and status ignored; nothing without the game's text.
    virtual void callScriptPrint(gmMachine* /*machine*/, const gmVariable& /*list*/, const std::string& /*text*/,
                                 float /*y*/, float /*size*/) {}

private:
    GraphicsViewState m_view;
};
