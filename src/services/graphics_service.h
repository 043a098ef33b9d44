// What the shell and the save data need of graphics: the named colours, the ground's scratch
// tables, the five drawing helpers that start-up binds as globals, and the frame capture.
#pragma once

#include <string>

#include "script/value.h"
#include "services/captured_frame.h"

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
    X(createTextBubble, "VIDEOHELPER_CreateTextBubble")

enum class GraphicsNative : int {
#define QB_NATIVE_ID(id, name) id,
    QB_GRAPHICS_NATIVES(QB_NATIVE_ID)
#undef QB_NATIVE_ID
        count
};

enum class VideoHelper { drawThickLine2D, drawFilledRect, drawRect, drawFilledRectCentered, drawCircle };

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
};
