/*
 * Checks an SDL3-style interface laid over SDL2, where the same thing often has a different number
 * in each. The plain tests cover start-up without a display and the translation of gamepad types.
 * The fixture tests start SDL on the test display server, then look at display ids, an OpenGL
 * window built from properties, and the event queue. SDL is started and shut down for each of
 * them, so no window or attribute carries over.
 */
#include "platform/sdl/sdl3_video.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/sdl/sdl3_events.h"
#include "platform/sdl/sdl3_init.h"
#include "platform/sdl/sdl3_joystick.h"
#include "support/display_server.h"

namespace {

// Restores an environment variable when the test ends.
class EnvGuard {
public:
    // Only the pointer to the name is kept, so the name must outlive the guard; string literals
    // do. The value is copied, because a later setenv or unsetenv may invalidate what getenv
    // returned.
    explicit EnvGuard(const char* name) : m_name(name) {
        if (const char* value = std::getenv(name)) m_value = value;
    }
    ~EnvGuard() {
        // An unset variable is told apart from one set to an empty string: the first is removed
        // again, the second is put back as empty.
        if (m_value)
            ::setenv(m_name, m_value->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_value;
};

TEST(Sdl3Init, RefusesToRunUnseenWithoutADisplay) {
    testsupport::SystemLibraryLeaksIgnored ignored;
    // The guards are built before the variables are cleared, and restore them even if the test
    // ends early.
    EnvGuard display("DISPLAY"), wayland("WAYLAND_DISPLAY"), driver("SDL_VIDEODRIVER");
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("SDL_VIDEODRIVER");
    // With no display to reach, start-up must fail with a message and not fall back to a driver
    // that shows nothing.
    EXPECT_FALSE(sdl3::SDL_Init(sdl3::SDL_INIT_VIDEO));
    EXPECT_NE(std::string(sdl3::SDL_GetError()).find("no display was found"), std::string::npos);

    // Asked for by name, the offscreen driver is taken.
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    EXPECT_TRUE(sdl3::SDL_Init(sdl3::SDL_INIT_VIDEO)) << sdl3::SDL_GetError();
    sdl3::SDL_Quit();
}

TEST(Sdl3Joystick, GamepadTypesKeepTheirMeaning) {
    // SDL2 numbers on the left: its PS5 is 7 and its virtual pad 6.
    struct Case {
        int sdl2;
        sdl3::SDL_GamepadType sdl3;
    };
    // A plain cast would be wrong, since the two lists diverge early: 1 is the Xbox 360 pad in
    // SDL2 but the standard pad in SDL3.
    const Case cases[] = {
        {0, sdl3::SDL_GAMEPAD_TYPE_UNKNOWN},
        {1, sdl3::SDL_GAMEPAD_TYPE_XBOX360},
        {2, sdl3::SDL_GAMEPAD_TYPE_XBOXONE},
        {3, sdl3::SDL_GAMEPAD_TYPE_PS3},
        {4, sdl3::SDL_GAMEPAD_TYPE_PS4},
        {7, sdl3::SDL_GAMEPAD_TYPE_PS5},
        {6, sdl3::SDL_GAMEPAD_TYPE_STANDARD},
        {5, sdl3::SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_PRO},
        {13, sdl3::SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_PAIR},
    };
    for (const Case& c : cases) EXPECT_EQ(sdl3::gamepadTypeFromSdl2(c.sdl2), c.sdl3) << c.sdl2;
}

// Window and context are members so that TearDown releases them even when an ASSERT leaves the
// test body early. Both stay null in tests that create neither.
class Sdl3Window : public testing::Test {
protected:
    void SetUp() override {
        testsupport::displayServer();
        ASSERT_TRUE(sdl3::SDL_Init(sdl3::SDL_INIT_VIDEO | sdl3::SDL_INIT_JOYSTICK | sdl3::SDL_INIT_GAMEPAD))
            << sdl3::SDL_GetError();
    }
    void TearDown() override {
        // The order matters: the context goes before the window it was made for, and both go
        // before SDL itself shuts down.
        if (m_context) sdl3::SDL_GL_DestroyContext(m_context);
        sdl3::SDL_DestroyWindow(m_window);
        sdl3::SDL_Quit();
    }

    testsupport::SystemLibraryLeaksIgnored m_ignored;
    sdl3::SDL_Window* m_window = nullptr;
    sdl3::SDL_GLContext m_context = nullptr;
};

TEST_F(Sdl3Window, DisplaysAreNumberedFromOne) {
    // SDL2 counts displays from index 0, while ids here start at 1, so display 1 has to be turned
    // into index 0 on the way down.
    std::vector<sdl3::SDL_DisplayID> displays = sdl3::SDL_GetDisplays();
    ASSERT_EQ(displays.size(), 1u);
    EXPECT_EQ(displays[0], 1u);
    EXPECT_EQ(sdl3::SDL_GetPrimaryDisplay(), 1u);
    sdl3::SDL_Rect bounds;
    ASSERT_TRUE(sdl3::SDL_GetDisplayBounds(1, &bounds));
    EXPECT_EQ(bounds.w, 1920);
    EXPECT_EQ(bounds.h, 1080);
    sdl3::SDL_DisplayMode mode;
    ASSERT_TRUE(sdl3::SDL_GetDesktopDisplayMode(1, &mode));
    EXPECT_EQ(mode.w, 1920);
    EXPECT_EQ(mode.pixel_density, 1.0f);
    EXPECT_FALSE(sdl3::SDL_GetFullscreenDisplayModes(1).empty());
    // 0 names no display, and neither does one past the last.
    EXPECT_FALSE(sdl3::SDL_GetDisplayBounds(0, &bounds));
    EXPECT_FALSE(sdl3::SDL_GetDisplayBounds(2, &bounds));
    EXPECT_EQ(sdl3::SDL_GetDisplayName(2), nullptr);
}

// The attributes are set ahead of the window because SDL chooses the window's pixel format from
// them when it creates it.
TEST_F(Sdl3Window, OpenGlWindowFromProperties) {
    // SDL3's profile mask is attribute 20, which in SDL2 would be the context flags.
    ASSERT_TRUE(sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_CONTEXT_MAJOR_VERSION, 3));
    ASSERT_TRUE(sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_CONTEXT_MINOR_VERSION, 3));
    ASSERT_TRUE(
        sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_CONTEXT_PROFILE_MASK, sdl3::SDL_GL_CONTEXT_PROFILE_CORE));
    // Both start at -1, a value neither check accepts, so a getter that succeeds without writing
    // is caught.
    int flags = -1, mask = -1;
    ASSERT_TRUE(sdl3::SDL_GL_GetAttribute(sdl3::SDL_GL_CONTEXT_FLAGS, &flags));
    ASSERT_TRUE(sdl3::SDL_GL_GetAttribute(sdl3::SDL_GL_CONTEXT_PROFILE_MASK, &mask));
    // Had the profile mask been handed on under its SDL3 number, its value would have landed in
    // the flags, which must still be 0.
    EXPECT_EQ(flags, 0);
    EXPECT_EQ(mask, sdl3::SDL_GL_CONTEXT_PROFILE_CORE);

    sdl3::SDL_Properties props;
    props.setString(sdl3::SDL_PROP_WINDOW_CREATE_TITLE_STRING, "test");
    props.setNumber(sdl3::SDL_PROP_WINDOW_CREATE_WIDTH_NUMBER, 640);
    props.setNumber(sdl3::SDL_PROP_WINDOW_CREATE_HEIGHT_NUMBER, 360);
    // The centred position carries the id of the display to centre on, in the same numbering from
    // one.
    props.setNumber(sdl3::SDL_PROP_WINDOW_CREATE_X_NUMBER, sdl3::windowPositionCenteredOn(1));
    props.setNumber(sdl3::SDL_PROP_WINDOW_CREATE_Y_NUMBER, sdl3::windowPositionCenteredOn(1));
    props.setBoolean(sdl3::SDL_PROP_WINDOW_CREATE_OPENGL_BOOLEAN, true);
    props.setBoolean(sdl3::SDL_PROP_WINDOW_CREATE_RESIZABLE_BOOLEAN, true);
    m_window = sdl3::SDL_CreateWindowWithProperties(props);
    ASSERT_NE(m_window, nullptr) << sdl3::SDL_GetError();
    m_context = sdl3::SDL_GL_CreateContext(m_window);
    ASSERT_NE(m_context, nullptr) << sdl3::SDL_GetError();
    EXPECT_NE(sdl3::SDL_GL_GetProcAddress("glGenVertexArrays"), nullptr);
    EXPECT_EQ(sdl3::SDL_GetDisplayForWindow(m_window), 1u);

    int w = 0, h = 0;
    ASSERT_TRUE(sdl3::SDL_GetWindowSizeInPixels(m_window, &w, &h));
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 360);
    EXPECT_EQ(sdl3::SDL_GetWindowPixelDensity(m_window), 1.0f);

    // The ratio is 16 to 9, and 800 / 450 gives the same, so the new size below does not conflict
    // with it.
    EXPECT_TRUE(sdl3::SDL_SetWindowAspectRatio(m_window, 1.7777778f, 1.7777778f));
    ASSERT_TRUE(sdl3::SDL_SetWindowSize(m_window, 800, 450));
    // A window system may apply a resize later than the call returns, so the size is read only
    // after the sync.
    ASSERT_TRUE(sdl3::SDL_SyncWindow(m_window));
    ASSERT_TRUE(sdl3::SDL_GetWindowSizeInPixels(m_window, &w, &h));
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 450);
    EXPECT_TRUE(sdl3::SDL_GL_SwapWindow(m_window));
}

TEST_F(Sdl3Window, QuitEventsArriveWithSdl3Numbers) {
    ASSERT_TRUE(sdl3::pushQuitEvent());
    sdl3::SDL_Event event;
    // Other events may stand in the queue before the quit, so all of them are read and one match
    // is enough.
    bool quit = false;
    while (sdl3::SDL_PollEvent(&event)) quit = quit || event.type == sdl3::SDL_EVENT_QUIT;
    EXPECT_TRUE(quit);
    // No joystick on a virtual server.
    EXPECT_TRUE(sdl3::SDL_GetJoysticks().empty());
    // Ids start at 1, so this is a plausible id with no device behind it, and the open must give
    // null.
    EXPECT_EQ(sdl3::SDL_OpenGamepad(1), nullptr);
}

}  // namespace
