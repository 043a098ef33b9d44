/*
 * Builds one flat table of native functions at compile time, so that a slot number ties together a
 * function, its script name and its report. A lookup adds the enum value to its group's base; a
 * call passes its slot to the shared report and returns without pushing a result. The reverse
 * lookup searches the same table by function address.
 */
#include "app/services/placeholder_natives.h"

#include <array>
#include <cstdio>
#include <utility>

#include "app/host_context.h"
#include "script/machine.h"
#include "script/thread.h"

namespace {

#define QB_NATIVE_NAME(id, name) name,
// The groups must stand in the same order as the bases below, because one slot number indexes both
// this array and the function table.
constexpr const char* kNames[] = {QB_ENTITY_NATIVES(QB_NATIVE_NAME) QB_GRAPHICS_NATIVES(QB_NATIVE_NAME)
                                      QB_PHYSICS_NATIVES(QB_NATIVE_NAME) QB_AUDIO_NATIVES(QB_NATIVE_NAME)
                                          QB_ONLINE_NATIVES(QB_NATIVE_NAME) QB_SHELL_NATIVES(QB_NATIVE_NAME)};
#undef QB_NATIVE_NAME

// If this group held 10 natives, the graphics native with value 2 would get slot 12.
constexpr int kEntityBase = 0;
constexpr int kGraphicsBase = kEntityBase + static_cast<int>(EntityNative::count);
constexpr int kPhysicsBase = kGraphicsBase + static_cast<int>(GraphicsNative::count);
constexpr int kAudioBase = kPhysicsBase + static_cast<int>(PhysicsNative::count);
constexpr int kOnlineBase = kAudioBase + static_cast<int>(AudioNative::count);
constexpr int kShellBase = kOnlineBase + static_cast<int>(OnlineNative::count);
constexpr int kSlots = kShellBase + static_cast<int>(ShellNative::count);
// Compares the totals alone: two groups swapped in the name list would still compile and report
// wrong names.
static_assert(std::size(kNames) == kSlots);

void report(gmThread* a_thread, int a_slot) {
    gmMachine* machine = a_thread->getMachine();
    // Without a host there is nowhere to remember earlier calls, so the line is printed every
    // time.
    if (machine->getHost() && !hostContext(machine).firstPlaceholderCall(a_slot)) return;
    std::fprintf(stderr, "host: %s is not built yet\n", kNames[a_slot]);
}

// The slot is a template argument because a native receives nothing but the thread.
template <int Slot>
int placeholderAt(gmThread* a_thread) {
    report(a_thread, Slot);
    return GM_OK;
}

template <int... Slots>
constexpr std::array<gmNativeFunction, sizeof...(Slots)> makeTable(std::integer_sequence<int, Slots...>) {
    return {&placeholderAt<Slots>...};
}

constexpr std::array<gmNativeFunction, kSlots> kPlaceholders =
    makeTable(std::make_integer_sequence<int, kSlots>());

}  // namespace

gmNativeFunction placeholderNative(EntityNative a_which) {
    return kPlaceholders[kEntityBase + static_cast<int>(a_which)];
}
gmNativeFunction placeholderNative(GraphicsNative a_which) {
    return kPlaceholders[kGraphicsBase + static_cast<int>(a_which)];
}
gmNativeFunction placeholderNative(PhysicsNative a_which) {
    return kPlaceholders[kPhysicsBase + static_cast<int>(a_which)];
}
gmNativeFunction placeholderNative(AudioNative a_which) {
    return kPlaceholders[kAudioBase + static_cast<int>(a_which)];
}
gmNativeFunction placeholderNative(OnlineNative a_which) {
    return kPlaceholders[kOnlineBase + static_cast<int>(a_which)];
}
gmNativeFunction placeholderNative(ShellNative a_which) {
    return kPlaceholders[kShellBase + static_cast<int>(a_which)];
}

// A null or foreign function matches no slot and falls through to null.
const char* placeholderName(gmNativeFunction a_native) {
    for (int slot = 0; slot < kSlots; ++slot) {
        if (kPlaceholders[slot] == a_native) return kNames[slot];
    }
    return nullptr;
}
