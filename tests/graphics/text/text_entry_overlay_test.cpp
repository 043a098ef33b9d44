// The text-entry overlay over a finished frame: the dim, the panel, the field and the typed text
// in the text colour, in a list that every call empties and refills.
#include <gtest/gtest.h>

#include "graphics/text/text_fixture.h"

namespace {

using texttest::TextScriptTest;

TEST_F(TextScriptTest, TheOverlayDimsTheFrameAndShowsPanelFieldAndText) {
    TextEntryState entry;
    entry.active = true;
    entry.status = 1;
    entry.text = "AAA";
    graphics().view().screenSpace = true;
    graphics().clear(0.5f, 0.5f, 0.5f, 1, 7);
    graphics().drawTextEntryOverlay(&machine, entry);
    gmTableObject* list = global("__qb_imeDrawList").getTableObject();
    ASSERT_NE(list, nullptr);
    const int index = list->getByString(&machine, "_hostListIdx").getInt();
    ASSERT_GT(index, 0);
    const std::size_t filled = graphics().scriptGraphics().drawLists.getDrawList(index).items.size();
    EXPECT_GE(filled, 12u);  // three rectangles and the three A's at least
    // Refilled, not added to.
    graphics().drawTextEntryOverlay(&machine, entry);
    EXPECT_EQ(graphics().scriptGraphics().drawLists.getDrawList(index).items.size(), filled);
    EXPECT_EQ(global("__qb_imeDrawList").getTableObject(), list);

    const CapturedFrame frame = renderScreen();
    ASSERT_GT(frame.width, 0);
    expectColour(at(frame, -0.8f, 0.4f), 0.2f, 0.2f, 0.2f, "dimmed to 40%");
    expectColour(at(frame, 0.5f, 0.15f), 0.9411765f, 0.8901961f, 0.8666667f, "panel");
    expectColour(at(frame, 0.3f, 0.0f), 1, 1, 1, "field");
    expectColour(at(frame, -0.54f, 0.005f), 0.29803923f, 0.23137255f, 0.20392157f, "the first A of the text");
    expectColour(at(frame, -0.4f, 0.005f), 1, 1, 1, "the field after the text");
}

}  // namespace
