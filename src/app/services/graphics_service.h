// What the shell needs of graphics during start-up: the named colours, the ground's scratch
// tables and the five drawing helpers that start-up binds as globals.
#pragma once

#include <string>

#include "script/value.h"

class gmMachine;

enum class VideoHelper { drawThickLine2D, drawFilledRect, drawRect, drawFilledRectCentered, drawCircle };

class GraphicsService {
public:
    virtual ~GraphicsService() = default;
    // Where screenshots are written: root/screenshots unless changed.
    virtual void setScreenshotFolder(const std::string& folder) = 0;
    // Reads the colour file through the published file system into the named-colour table.
    virtual void loadDefaultColours() = 0;
    // Makes sure g_GroundResizeNoRotate_tmpVerts and g_TriangleGround_tmpVerts are tables.
    virtual void ensureGroundScratchTables(gmMachine* machine) = 0;
    virtual gmNativeFunction videoHelperNative(VideoHelper helper) = 0;
};
