/*
 * Checks the state that a HostContext builds and hands to scripts, from a bare context up to a
 * machine with the host API bound. The tests reach the same objects by several routes, through the
 * context, the machine and the data natives read, and compare addresses, so a second copy of any
 * of them would fail. Where separation matters, two contexts live side by side and one must stay
 * untouched while the other changes.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/script/host_api.h"
#include "app/host_context.h"
#include "script/machine.h"
#include "script/lib/string_lib.h"

namespace {

// A context whose machine runs scripts with the host API, as start-up leaves it.
struct Host {
    HostContext context;
    // Declared after context because members are initialised in declaration order, and
    // createMachine() needs a finished context.
    gmMachine& machine = context.createMachine();
    Host() {
        gmBindStringLibrary(&machine);
        registerHostApi(context, "");
    }
};

TEST(HostContext, MachineIsMadeAsStartUpMakesIt) {
    HostContext context;
    EXPECT_EQ(context.machine(), nullptr);
    gmMachine& machine = context.createMachine();
    EXPECT_EQ(context.machine(), &machine);
    EXPECT_EQ(machine.getHost(), &context);
    EXPECT_EQ(&hostContext(&machine), &context);
    EXPECT_TRUE(machine.getDebugMode());
    EXPECT_NE(machine.getCallback(), nullptr);
    EXPECT_NE(machine.getPrintCallback(), &gmMachine::defaultPrint);
    // The data natives read through this context's file system.
    EXPECT_EQ(context.data().areas.vfs, &context.vfs());
    EXPECT_EQ(context.data().services, &context.services());
}

TEST(HostContext, EveryServiceIsChosen) {
    HostContext context;
    HostServices& services = context.services();
    EXPECT_NE(services.entities, nullptr);
    EXPECT_NE(services.graphics, nullptr);
    EXPECT_NE(services.physicsHost, nullptr);
    EXPECT_NE(services.audio, nullptr);
    EXPECT_NE(services.online, nullptr);
}

TEST(HostContext, TwoContextsCountTheirOwnScriptErrorsAndSaveRequests) {
    Host first, second;
    testing::internal::CaptureStderr();
    // Taking a remainder with a table is a runtime error, which raises the first context's count
    // to 1; stderr is captured to keep the report out of the test output.
    first.machine.executeString("x = 1 % table();");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(first.context.scriptErrorCount(), 1);
    EXPECT_EQ(second.context.scriptErrorCount(), 0);

    first.context.data().areas.saveFolder = testing::TempDir();
    ASSERT_EQ(first.machine.executeString("r = SAVEDATA_reqGetFileSize(\"none.json\");"), 0);
    EXPECT_EQ(first.context.data().saveRequests.queue.size(), 1u);
    EXPECT_TRUE(second.context.data().saveRequests.queue.empty());
}

TEST(HostContext, TheEntityStandInWritesIntoTheWorldState) {
    HostContext context;
    WorldState& world = context.world();
    EXPECT_EQ(world.autoLoadLevel, "");
    EXPECT_EQ(world.autoLoadLevelPath, "Trundel/levels");
    EXPECT_EQ(world.autoLoadMode, "play");
    context.services().entities->setAutoLoadLevel("L1", "custom/levels", "edit");
    EXPECT_EQ(world.autoLoadLevel, "L1");
    EXPECT_EQ(world.autoLoadLevelPath, "custom/levels");
    EXPECT_EQ(world.autoLoadMode, "edit");

    // The expected value is the first draw of a generator seeded with 1. Discarding 3 and 5 draws
    // leaves the two generators at different points, so both can match it only if both were
    // reseeded.
    const std::uint32_t firstDraw = std::mt19937{1}();
    world.gameSystemGenerator.discard(3);
    world.randomGlobalsGenerator.discard(5);
    context.services().entities->reseedRandomGenerators();
    EXPECT_EQ(world.gameSystemGenerator(), firstDraw);
    EXPECT_EQ(world.randomGlobalsGenerator(), firstDraw);
}

}  // namespace
