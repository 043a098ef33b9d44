// The keyboard: a physical key becomes input states and key events; processes get onKeyPress,
// onKeyRelease and onKeyType from the top of the stack down, entities onKeyPress and onKeyRelease
// for a few keys. Also the text field of Input.openIME and the quit confirmation. Without a script
// machine keys only change states.
#pragma once

#include <string>
#include <string_view>

class HostContext;
namespace sdl3 {
struct SDL_Event;
}

inline constexpr int kScancodeEscape = 41;

// One physical key change; repeats and duplicates (the stored state already equal) are dropped, and
// so are scancodes no table names.
void keyboardKeyEvent(HostContext& context, int scancode, bool pressed);
// The input's code to the processes, top down, stopping below one that steals the input focus;
// then the editor's page keys.
void processKeyEvent(HostContext& context, std::string_view name, bool pressed);
// The input's code to the entities of __qb_all (only vehicles with `vehiclesOnly`), unless a
// process pauses.
void dispatchKeyToEntities(HostContext& context, std::string_view name, bool pressed, bool vehiclesOnly);

// True when text entry is active and took the event.
bool filterTextEntryEvent(HostContext& context, const sdl3::SDL_Event& event);
// Opens the field: false when one is open already. All held inputs are released first.
bool openTextEntry(HostContext& context, const std::string& defaultText, const std::string& title,
                   int maxLength, bool password);
// Closes an open field (accept or cancel) and stops the platform's text input.
void stopTextEntry(HostContext& context, bool accept);

// Whether Escape or the pad's back button may ask to quit: the first live process from the top
// is the main menu at its home region, and no popup, dialog or focus-stealing process is above it.
bool quitConfirmAllowed(HostContext& context);
// Runs the quit confirmation's script, printing the script errors when it does not compile.
void runQuitConfirmation(HostContext& context);
// The pad's form: true when the input was taken (the press that opened the confirmation, and
// everything until the button is released).
bool openQuitConfirmation(HostContext& context, bool& latch, bool pressed);
