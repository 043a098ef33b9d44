// What registration needs of the parts of the shell built later: the PCHost display functions and
// the Input library, with KEYCODE_GetAscii. One entry per native, so names that share a native
// share an entry; X(id, the first script name bound to it).
#pragma once

#include "script/value.h"

#define QB_SHELL_NATIVES(X)                            \
    X(getResolutionLabel, "PCHost.getResolutionLabel") \
    X(cycleResolution, "PCHost.cycleResolution")       \
    X(isFullscreen, "PCHost.isFullscreen")             \
    X(setFullscreen, "PCHost.setFullscreen")           \
    X(quit, "PCHost.quit")                             \
    X(isKeyPressed, "Input.isKeyPressed")              \
    X(getJoystickAxis, "Input.getJoystickAxis")        \
    X(getTouchPos, "Input.getFrontTouchPos")           \
    X(getIsTouchMoving, "Input.getIsTouchMoving")      \
    X(getTouchGesture, "Input.getWasTouchTap")         \
    X(getMousePos, "Input.getMousePos")                \
    X(isAltPressed, "Input.isAltPressed")              \
    X(isShiftPressed, "Input.isShiftPressed")          \
    X(isControlPressed, "Input.isControlPressed")      \
    X(openIME, "Input.openIME")                        \
    X(getIMEStatus, "Input.getIMEStatus")              \
    X(getStringIME, "Input.getStringIME")              \
    X(keycodeGetAscii, "KEYCODE_GetAscii")

enum class ShellNative : int {
#define QB_NATIVE_ID(id, name) id,
    QB_SHELL_NATIVES(QB_NATIVE_ID)
#undef QB_NATIVE_ID
        count
};

class ShellService {
public:
    virtual ~ShellService() = default;
    virtual gmNativeFunction native(ShellNative which) = 0;
};
