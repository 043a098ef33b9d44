/*
 * Mixer settings live in script tables nested under one global, and nothing is cached on the C++
 * side. Reading a record goes through the same path as writing one, so a level that is absent is
 * created and linked on first use, by a read as well as by a write. The natives and outside
 * callers both reach records through mixerRecord, which fills a new record and attaches its
 * methods. mixerDataNative hands the natives out by enumerator, since the functions themselves
 * have internal linkage.
 */
#include "audio/mixer_data.h"

#include <cstdint>

#include "app/script/host_iterators.h"
#include "audio/script_numbers.h"
#include "script/function_object.h"
#include "script/machine.h"
#include "script/native_methods.h"
#include "script/table.h"
#include "script/thread.h"

namespace {

constexpr const char* kMixerData = "__qb_mixerData";

// ---- MixerParams methods.

template <const char* const* Field, int DefaultTenths>
int getField(gmThread* a_thread) {
    gmTableObject* self = a_thread->getThis()->getTableObject();
    // The default is counted in tenths so that it can be an integer template argument: 10 gives
    // 1.0f, 0 gives 0.0f. Called on something that is not a table, a getter still answers this
    // default, while setField raises an exception.
    const float value = self ? recordField(a_thread->getMachine(), self, *Field, DefaultTenths / 10.0f)
                             : DefaultTenths / 10.0f;
    a_thread->pushFloat(value);
    return GM_OK;
}

// One native for the six setters; each binding carries its field name as user data.
int setField(gmThread* a_thread) {
    gmTableObject* self = a_thread->getThis()->getTableObject();
    gmFunctionObject* function = a_thread->getFunctionObject();
    const char* field = function ? static_cast<const char*>(function->getUserData()) : nullptr;
    if (a_thread->getNumParams() < 1 || !self || !field) return GM_EXCEPTION;
    self->setByString(a_thread->getMachine(), field,
                      gmVariable::makeFloat(scriptFloat(a_thread->paramVar(0))));
    return GM_OK;
}

// Getters take the addresses of these pointers as template arguments, which requires static
// storage. Setters carry the pointer values as user data.
constexpr const char* kMinVol = "minVol";
constexpr const char* kMaxVol = "maxVol";
constexpr const char* kMinPan = "minPan";
constexpr const char* kMaxPan = "maxPan";
constexpr const char* kGateSteps = "gateSteps";
constexpr const char* kGateStepsRand = "gateStepsRand";

struct Getter {
    const char* name;
    gmNativeFunction native;
};
// These defaults match the values mixerRecord writes into a new record: 1 for volumes, 0 for pans
// and gates. Change both together.
constexpr Getter kGetters[] = {
    {"getMinVol", getField<&kMinVol, 10>},      {"getMaxVol", getField<&kMaxVol, 10>},
    {"getMinPan", getField<&kMinPan, 0>},       {"getMaxPan", getField<&kMaxPan, 0>},
    {"getGateSteps", getField<&kGateSteps, 0>}, {"getGateStepsRand", getField<&kGateStepsRand, 0>},
};
constexpr const char* kSetters[][2] = {
    {"setMinVol", kMinVol}, {"setMaxVol", kMaxVol},       {"setMinPan", kMinPan},
    {"setMaxPan", kMaxPan}, {"setGateSteps", kGateSteps}, {"setGateStepsRand", kGateStepsRand},
};

void bindMixerParams(gmMachine* a_machine, gmTableObject* a_record) {
    for (const Getter& getter : kGetters)
        registerNativeMethod(a_machine, a_record, getter.name, getter.native);
    for (const auto& setter : kSetters) {
        // Each setter needs its own function object, because the shared native tells the fields
        // apart only by the user data.
        gmFunctionObject* function = a_machine->allocFunctionObject(setField);
        function->setUserData(setter[1]);
        a_record->setByString(a_machine, setter[0], gmVariable(function));
    }
}

// The table under `key` of `parent`, made there when it is not a table.
gmTableObject* tableUnder(gmMachine* a_machine, gmTableObject* a_parent, std::int32_t a_key) {
    // A value of another type under the key also counts as missing and is overwritten.
    gmTableObject* table = a_parent->get(a_key).getTableObject();
    if (!table) {
        table = a_machine->allocTableObject();
        a_parent->set(a_machine, a_key, gmVariable(table));
    }
    return table;
}

gmTableObject* mixerDataTable(gmMachine* a_machine) {
    gmTableObject* globals = a_machine->getGlobals();
    gmTableObject* data = globals->getByString(a_machine, kMixerData).getTableObject();
    if (!data) {
        data = a_machine->allocTableObject();
        globals->setByString(a_machine, kMixerData, gmVariable(data));
    }
    return data;
}

// A missing argument reads as 0, so getMixerChannelIdList called without one lists mixer 0.
std::int32_t intParam(gmThread* a_thread, int a_index) {
    return a_index < a_thread->getNumParams() ? scriptInt(a_thread->paramVar(a_index)) : 0;
}

// ---- Globals.

int setMixerData(gmThread* a_thread) {
    if (a_thread->getNumParams() < 8) return GM_EXCEPTION;
    gmMachine* machine = a_thread->getMachine();
    gmTableObject* record = mixerRecord(machine, intParam(a_thread, 0), intParam(a_thread, 1));
    // The argument order differs from the getter table: argument 2 is gateSteps and argument 7 is
    // maxVol.
    static constexpr const char* kOrder[] = {kGateSteps, kGateStepsRand, kMinPan, kMaxPan, kMinVol, kMaxVol};
    for (int i = 0; i < 6; ++i)
        record->setByString(machine, kOrder[i],
                            gmVariable::makeFloat(scriptFloat(a_thread->paramVar(i + 2))));
    return GM_OK;
}

int getMixerParams(gmThread* a_thread) {
    if (a_thread->getNumParams() < 2) return GM_EXCEPTION;
    // Pushes the stored table itself, so setters called on it change what later lookups read.
    a_thread->pushTable(mixerRecord(a_thread->getMachine(), intParam(a_thread, 0), intParam(a_thread, 1)));
    return GM_OK;
}

int getMixerChannelIdList(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    gmCollectionGuard hold(machine);
    // Asking for an unknown id adds an empty table for it, and getMixerIdList then finds that id
    // too.
    newListIterator(a_thread, tableUnder(machine, mixerDataTable(machine), intParam(a_thread, 0)));
    return GM_OK;
}

int getMixerIdList(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    // Unlike the channel list, this creates nothing: with no table in the global, the iterator is
    // given null.
    newListIterator(a_thread, machine->getGlobals()->getByString(machine, kMixerData).getTableObject());
    return GM_OK;
}

int mixerIdFromType(gmThread* a_thread) {
    // Added in 64 bits because a type near 2147483647 would overflow 32. Type 5 gives 1000005.
    a_thread->pushInt(saturatedInt(static_cast<std::int64_t>(intParam(a_thread, 0)) + kMixerAutoIdStart));
    return GM_OK;
}

int clearMixer(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    // Drops the whole tree at once. A record a script still holds is detached, and the next
    // mixerRecord call builds a new one.
    machine->getGlobals()->setByString(machine, kMixerData, gmVariable());
    return GM_OK;
}

}  // namespace

float recordField(gmMachine* a_machine, gmTableObject* a_record, const char* a_field, float a_default) {
    return scriptFloat(a_record->getByString(a_machine, a_field), a_default);
}

gmTableObject* mixerRecord(gmMachine* a_machine, std::int32_t a_mixerId, std::int32_t a_channel) {
    // Held across the allocations below, since a new record is referenced only by a local until it
    // is stored in its channel table.
    gmCollectionGuard hold(a_machine);
    gmTableObject* channels = tableUnder(a_machine, mixerDataTable(a_machine), a_mixerId);
    gmTableObject* record = channels->get(a_channel).getTableObject();
    if (!record) {
        record = a_machine->allocTableObject();
        record->setByString(a_machine, "name", gmVariable::makeInt(a_channel));
        record->setByString(a_machine, kMinVol, gmVariable::makeFloat(1.0f));
        record->setByString(a_machine, kMaxVol, gmVariable::makeFloat(1.0f));
        record->setByString(a_machine, kMinPan, gmVariable::makeFloat(0.0f));
        record->setByString(a_machine, kMaxPan, gmVariable::makeFloat(0.0f));
        record->setByString(a_machine, kGateSteps, gmVariable::makeFloat(0.0f));
        record->setByString(a_machine, kGateStepsRand, gmVariable::makeFloat(0.0f));
        channels->set(a_machine, a_channel, gmVariable(record));
    }
    // Checked on every call, not just on creation, so a table that got here without methods is
    // bound too. One getter stands for all twelve, and existing field values are left alone.
    if (!record->getByString(a_machine, "getMaxVol").isFunction()) bindMixerParams(a_machine, record);
    return record;
}

gmNativeFunction mixerDataNative(AudioNative a_which) {
    switch (a_which) {
        case AudioNative::setMixerData:
            return setMixerData;
        case AudioNative::getMixerParamsGlobal:
            return getMixerParams;
        case AudioNative::getMixerChannelIdList:
            return getMixerChannelIdList;
        case AudioNative::getMixerIdList:
            return getMixerIdList;
        case AudioNative::mixerIdFromType:
            return mixerIdFromType;
        case AudioNative::clearMixer:
            return clearMixer;
        default:
            return nullptr;
    }
}
