// Events of the SDL3-shaped layer, on SDL2: SDL3's type numbers and fields. Device events carry
// instance ids (SDL2's added events carry an index, turned into the id here). A closed main window
// arrives as a quit event, as SDL2 raises it. Mouse positions are SDL2's whole pixels as floats.
#pragma once

#include <cstdint>
#include <string>

#include "platform/sdl/sdl3_joystick.h"

namespace sdl3 {

enum SDL_EventType : uint32_t {
    SDL_EVENT_QUIT = 0x100,
    SDL_EVENT_KEY_DOWN = 0x300,
    SDL_EVENT_KEY_UP = 0x301,
    SDL_EVENT_TEXT_INPUT = 0x303,
    SDL_EVENT_MOUSE_MOTION = 0x400,
    SDL_EVENT_MOUSE_BUTTON_DOWN = 0x401,
    SDL_EVENT_MOUSE_BUTTON_UP = 0x402,
    SDL_EVENT_JOYSTICK_BUTTON_DOWN = 0x603,
    SDL_EVENT_JOYSTICK_BUTTON_UP = 0x604,
    SDL_EVENT_JOYSTICK_ADDED = 0x605,
    SDL_EVENT_JOYSTICK_REMOVED = 0x606,
    SDL_EVENT_GAMEPAD_BUTTON_DOWN = 0x651,
    SDL_EVENT_GAMEPAD_BUTTON_UP = 0x652,
    SDL_EVENT_GAMEPAD_ADDED = 0x653,
    SDL_EVENT_GAMEPAD_REMOVED = 0x654,
};

// One event; only the fields of its type are meaningful.
struct SDL_Event {
    uint32_t type = 0;
    struct {
        int scancode = 0;
        int32_t key = 0;   // the key code of the layout (SDLK_*)
        uint16_t mod = 0;  // SDL_KMOD_* held with the key
        bool down = false;
        bool repeat = false;
    } key;
    struct {
        float x = 0, y = 0;
        int button = 0;  // 1 left, 2 middle, 3 right
        bool down = false;
    } mouse;
    struct {
        SDL_JoystickID which = 0;
        int button = 0;
        bool down = false;
    } device;
    std::string text;  // text input, UTF-8
};

// Key codes and modifiers the shell reads; SDL2 numbers them alike.
inline constexpr int32_t SDLK_RETURN = 13;
inline constexpr int32_t SDLK_ESCAPE = 27;
inline constexpr int32_t SDLK_BACKSPACE = 8;
inline constexpr int32_t SDLK_V = 'v';
inline constexpr int32_t SDLK_KP_ENTER = 0x40000058;
inline constexpr uint16_t SDL_KMOD_LCTRL = 0x0040;
inline constexpr uint16_t SDL_KMOD_RCTRL = 0x0080;
inline constexpr uint16_t SDL_KMOD_CTRL = SDL_KMOD_LCTRL | SDL_KMOD_RCTRL;

// False when the queue is empty; events of other types are skipped.
bool SDL_PollEvent(SDL_Event* event);
// Queues an event of one of the types above as the platform would deliver it (text up to 31 bytes);
// false when it cannot be queued or a device event names no device.
bool SDL_PushEvent(const SDL_Event* event);
// Puts a quit event on the queue, as closing the window would.
bool pushQuitEvent();

}  // namespace sdl3
