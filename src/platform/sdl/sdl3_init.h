// Start and end of the SDL3-shaped layer: subsystem flags, hints and the error text, on SDL2.
// SDL_Init refuses SDL2's offscreen and dummy video drivers unless SDL_VIDEODRIVER names them, so a
// run without a display fails at once instead of going on unseen.
#pragma once

#include <cstdint>

namespace sdl3 {

using SDL_InitFlags = uint32_t;
inline constexpr SDL_InitFlags SDL_INIT_AUDIO = 0x00000010u;
inline constexpr SDL_InitFlags SDL_INIT_VIDEO = 0x00000020u;
inline constexpr SDL_InitFlags SDL_INIT_JOYSTICK = 0x00000200u;
inline constexpr SDL_InitFlags SDL_INIT_GAMEPAD = 0x00002000u;

inline constexpr const char* SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS =
    "SDL_GAMECONTROLLER_USE_BUTTON_LABELS";

// Gamepad buttons are reported by position (as SDL3 does) whatever the caller sets before.
bool SDL_Init(SDL_InitFlags flags);
void SDL_Quit();
bool SDL_SetHint(const char* name, const char* value);
const char* SDL_GetError();
void SDL_ClearError();
// printf-style, like SDL's own; always false, so a failing call can return it.
bool SDL_SetError(const char* format, ...);

}  // namespace sdl3

namespace sdl3 {
// SDL's application log, printf-style.
void SDL_Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
}  // namespace sdl3
