#include "app/services/neutral_services.h"

#include "script/machine.h"
#include "script/native_methods.h"
#include "world/world_state.h"

void NeutralEntityService::setAutoLoadLevel(const std::string& a_level, const std::string& a_levelPath,
                                            const std::string& a_mode) {
    m_world.autoLoadLevel = a_level;
    m_world.autoLoadLevelPath = a_levelPath;
    m_world.autoLoadMode = a_mode;
}

void NeutralEntityService::reseedRandomGenerators() {
    m_world.reseedRandomGenerators();
}

gmVariable NeutralEntityService::newScriptVector(gmMachine* a_machine, float a_x, float a_y) {
    gmCollectionGuard hold(a_machine);
    gmTableObject* vector = a_machine->allocTableObject();
    vector->setByString(a_machine, "x", gmVariable::makeFloat(a_x));
    vector->setByString(a_machine, "y", gmVariable::makeFloat(a_y));
    return gmVariable(vector);
}

void NeutralGraphicsService::ensureGroundScratchTables(gmMachine* a_machine) {
    gmTableObject* globals = a_machine->getGlobals();
    for (const char* name : {"g_GroundResizeNoRotate_tmpVerts", "g_TriangleGround_tmpVerts"}) {
        if (!globals->getByString(a_machine, name).isTable())
            globals->setByString(a_machine, name, gmVariable(a_machine->allocTableObject()));
    }
}

gmNativeFunction NeutralGraphicsService::videoHelperNative(VideoHelper) {
    // Nothing can be drawn without a renderer.
    return gmNativeNoResult;
}

void NeutralGraphicsService::setViewport(int a_x, int a_y, int a_width, int a_height, int a_drawableWidth,
                                         int a_drawableHeight) {
    m_renderer.setViewport(a_x, a_y, a_width, a_height);
    m_drawableWidth = a_drawableWidth;
    m_drawableHeight = a_drawableHeight;
}

bool NeutralGraphicsService::captureFrame(CapturedFrame& a_frame) {
    if (!m_renderer.ready() || m_drawableWidth < 1 || m_drawableHeight < 1) return false;
    m_renderer.renderFrame(m_drawableWidth, m_drawableHeight, &a_frame, false);
    return !a_frame.rgba.empty();
}
