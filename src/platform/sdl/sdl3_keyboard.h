// Text input and the clipboard of the SDL3-shaped layer, on SDL2. SDL2 starts and stops text input
// for the whole program, not per window; a start asked for before the window exists is refused, and
// the caller starts it again once the window opens.
#pragma once

#include <string>

namespace sdl3 {

struct SDL_Window;

// False without a window.
bool SDL_StartTextInput(SDL_Window* window);
bool SDL_StopTextInput(SDL_Window* window);
bool SDL_TextInputActive(SDL_Window* window);

// The clipboard's text, empty when it holds none.
std::string SDL_GetClipboardText();
bool SDL_SetClipboardText(const char* text);

}  // namespace sdl3
