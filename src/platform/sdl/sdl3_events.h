// Events of the SDL3-shaped layer, on SDL2: SDL3's type numbers and fields. Device events carry
// instance ids (SDL2's added events carry an index, turned into the id here). A closed main window
// arrives as a quit event, as SDL2 raises it.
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

// False when the queue is empty; events of other types are skipped.
bool SDL_PollEvent(SDL_Event* event);
// Puts a quit event on the queue, as closing the window would.
bool pushQuitEvent();

}  // namespace sdl3
