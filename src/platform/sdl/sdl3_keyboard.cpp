/*
 * Forwards text input and clipboard calls to SDL2, where text input is one global state, so stop
 * and query ignore their window.
 */
#include "platform/sdl/sdl3_keyboard.h"

#include <SDL.h>

namespace sdl3 {

bool SDL_StartTextInput(SDL_Window* window) {
    if (!window) return false;
    ::SDL_StartTextInput();
    return true;
}

bool SDL_StopTextInput(SDL_Window*) {
    ::SDL_StopTextInput();
    return true;
}

bool SDL_TextInputActive(SDL_Window*) {
    return ::SDL_IsTextInputActive() == SDL_TRUE;
}

std::string SDL_GetClipboardText() {
    // SDL2 hands over an allocated string, so it is copied before SDL_free.
    char* text = ::SDL_GetClipboardText();
    std::string out = text ? text : "";
    ::SDL_free(text);
    return out;
}

bool SDL_SetClipboardText(const char* text) {
    return ::SDL_SetClipboardText(text) == 0;
}

}  // namespace sdl3
