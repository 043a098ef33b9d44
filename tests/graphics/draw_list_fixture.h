// A host with the game's graphics whose draw lists see a renderer without a GL context: scripts
// fill lists, the compiler runs, and the test reads the queued render commands.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "app/host_context.h"
#include "app/script/host_api.h"
#include "app/script/logging.h"
#include "graphics/game_graphics_service.h"
#include "graphics/renderer.h"
#include "script/lib/string_lib.h"
#include "script/machine.h"
#include "script/table.h"

namespace gfxtest {

class DrawListScriptTest : public testing::Test {
protected:
    DrawListScriptTest() {
        gmBindStringLibrary(&machine);
        registerHostApi(context, "");
        graphics().drawLists.publishRenderer(&renderer);
    }

    ScriptGraphics& graphics() {
        return dynamic_cast<GameGraphicsService&>(*context.services().graphics).scriptGraphics();
    }
    DrawListSystem& lists() { return graphics().drawLists; }

    // Runs the text; a compile or run error fails the test with the machine's messages.
    void run(const std::string& text) {
        const int errors = machine.executeString(text.c_str(), nullptr, true, "test.gm");
        EXPECT_EQ(errors, 0) << text;
        EXPECT_FALSE(printScriptErrors(&machine)) << text;
    }
    gmVariable global(const char* name) { return machine.getGlobals()->getByString(&machine, name); }
    float globalFloat(const char* name) { return global(name).getFloatOrInt(); }
    int listIndexOf(const char* name) {
        gmTableObject* table = global(name).getTableObject();
        return table ? table->getByString(&machine, "_hostListIdx").getInt() : -1;
    }

    // The first vertex colour of every queued triangle, in command order; a clear of depth is
    // written as all -1.
    std::vector<std::array<float, 4>> triangleColours() {
        std::vector<std::array<float, 4>> colours;
        for (const RenderCommand& command : renderer.commands()) {
            if (command.kind == kRenderClearDepth) colours.push_back({-1, -1, -1, -1});
            for (size_t v = 0; v + 2 < command.vertices.size(); v += 3) {
                const RenderVertex& vertex = command.vertices[v];
                colours.push_back({vertex.r, vertex.g, vertex.b, vertex.a});
            }
        }
        return colours;
    }

    Renderer renderer;
    HostContext context;
    gmMachine& machine = context.createMachine();
};

// One triangle in the list's colour, from the list's immediate shape.
inline std::string triangleInto(const std::string& list, float x = 0.0f) {
    const std::string at = std::to_string(x);
    return list + ".beginShape(4); " + list + ".plotVertex(" + at + ", 0); " + list + ".plotVertex(" + at +
           " + 1.0, 0); " + list + ".plotVertex(" + at + ", 1); " + list + ".endShape();\n";
}

}  // namespace gfxtest
