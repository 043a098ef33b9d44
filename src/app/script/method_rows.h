// A row of a native method set: a script name and the service that owns its native. The shell's
// behaviour and process sets and the entity model's Entity set are tables of these rows.
#pragma once

#include "services/host_services.h"

// cellGetters: the entity service's cell-bound getter, which each table gets afresh.
enum class Provider { none, entity, graphics, physics, audio, cellGetters };

struct MethodRow {
    const char* name;
    Provider provider;
    int native;  // the provider's native id
};

constexpr MethodRow entityRow(const char* a_name, EntityNative a_native) {
    return {a_name, Provider::entity, static_cast<int>(a_native)};
}
constexpr MethodRow audioRow(const char* a_name, AudioNative a_native) {
    return {a_name, Provider::audio, static_cast<int>(a_native)};
}
constexpr MethodRow noResult(const char* a_name) {
    return {a_name, Provider::none, 0};
}

// The row's native from its service; the shared no-result native for Provider::none.
gmNativeFunction methodRowNative(const HostServices& services, const MethodRow& row);
