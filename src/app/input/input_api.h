// The Input library's natives and KEYCODE_GetAscii; registration binds them through the shell
// service.
#pragma once

#include "services/shell_service.h"

// The native of `which`, or null for the PCHost functions, which are not input.
gmNativeFunction inputNative(ShellNative which);
