// What the shell and the save data need of graphics: the named colours, the ground's scratch
// tables, the five drawing helpers that start-up binds as globals, and the frame capture.
#pragma once

#include <string>

#include "script/value.h"
#include "services/captured_frame.h"

class gmMachine;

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
};
