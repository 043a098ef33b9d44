/*
 * Makes one native function per row of the method list at compile time; the row's position picks
 * its name, its function and its first-call record.
 */
#include "physics/host/not_built.h"

#include <array>
#include <cstdio>
#include <utility>

#include "physics/host/physics_host.h"
#include "script/thread.h"

namespace {

#define QB_NOT_BUILT_NAME(id, name) name,
constexpr const char* kNames[] = {QB_PHYSICS_NOT_BUILT(QB_NOT_BUILT_NAME)};
#undef QB_NOT_BUILT_NAME
constexpr int kCount = static_cast<int>(NotBuilt::count);
static_assert(std::size(kNames) == kCount);

// Slot is a template argument because the native receives only the thread, so each method needs
// its own instantiation, with its own address.
template <int Slot>
int notBuiltAt(gmThread* a_thread) {
    PhysicsHost* host = PhysicsHost::of(a_thread->getMachine());
    // With no host to remember earlier calls, the line is printed on every call.
    if (!host || host->firstNotBuiltCall(Slot))
        std::fprintf(stderr, "host: %s is not built yet\n", kNames[Slot]);
    // The script carries on: no return value is pushed and no argument is read.
    return GM_OK;
}

template <int... Slots>
constexpr std::array<gmNativeFunction, sizeof...(Slots)> makeTable(std::integer_sequence<int, Slots...>) {
    return {&notBuiltAt<Slots>...};
}

constexpr std::array<gmNativeFunction, kCount> kNatives =
    makeTable(std::make_integer_sequence<int, kCount>());

}  // namespace

gmNativeFunction notBuiltNative(NotBuilt a_which) {
    // An enumerator is its own index; count would read past the end.
    return kNatives[static_cast<size_t>(a_which)];
}
