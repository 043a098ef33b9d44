// One game controller at a time drives the JOYSTICK0 inputs: an SDL gamepad when one is connected,
// else a raw joystick. Buttons arrive by event and by polling; sticks have a 0.2 dead zone and
// engage past 0.5, letting go below 0.35; triggers press past 0.5. Every close releases what the
// controller held first.
#pragma once

#include <cstdint>

class HostContext;
namespace sdl3 {
struct SDL_Gamepad;
struct SDL_Joystick;
}  // namespace sdl3

// A platform axis value as -1..1: negative values over 32768, others over 32767.
float normaliseAxis(int16_t value);

// One button change by SDL gamepad number; numbers above 25 are ignored.
void gamepadButtonEvent(HostContext& context, int button, bool pressed);
// A raw joystick's button, mapped to the gamepad's; unmapped buttons are ignored.
void joystickButtonEvent(HostContext& context, int button, bool pressed);
void applyGamepadButtons(HostContext& context, sdl3::SDL_Gamepad* gamepad);
void updateTriggerKeys(HostContext& context, sdl3::SDL_Gamepad* gamepad);
void updateTriggerAxes(HostContext& context, sdl3::SDL_Joystick* joystick);
void mapSticksToVirtualKeys(HostContext& context, float leftX, float leftY, float rightX, float rightY);

// Releases every held key and pad button, centres the sticks and clears the hat.
void releaseAllInputs(HostContext& context);
// Releases the pad buttons, sticks, hat and triggers before a controller is closed or replaced.
void closeGamepad(HostContext& context);

void openGameController(HostContext& context, sdl3::SDL_Gamepad*& slot, uint32_t deviceId);
void closeGameController(HostContext& context, sdl3::SDL_Gamepad*& slot);
// Opens every gamepad in turn and keeps the last that opens; else the first joystick that counts
// as a gamepad and opens; null when none does.
sdl3::SDL_Gamepad* openFirstGamepad(HostContext& context);
// Closes the raw joystick, when one is open, after releasing its inputs.
void closeRawJoystick(HostContext& context);

bool controllerIsConsoleStyle(const char* name);
