/*
 * Gives scripts an instrument table that remembers a sample folder and answers which sound file
 * and note play a wanted note. The constructor and setSampleDir store the folder in the table's
 * "dir" field, and getSampleInfo reads it back from there, so the table itself carries the state
 * between calls. The folder listing comes from the instrument cache of the host's audio, and the
 * choice among its files is made by chooseInstrumentSample.
 */
#include "audio/instrument_api.h"

#include <string>

#include "app/host_context.h"
#include "audio/game_audio.h"
#include "audio/instruments.h"
#include "audio/script_numbers.h"
#include "script/host_params.h"
#include "script/machine.h"
#include "script/native_methods.h"
#include "script/table.h"
#include "script/thread.h"

namespace {

int setSampleDir(gmThread* a_thread) {
    gmTableObject* self = a_thread->getThis()->getTableObject();
    // An argument that is missing or not a string leaves the earlier folder in place, without an
    // error to the script.
    if (self && a_thread->getNumParams() > 0 && a_thread->paramVar(0).isString())
        self->setByString(a_thread->getMachine(), "dir", a_thread->paramVar(0));
    return GM_OK;
}

int getSampleInfo(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    gmTableObject* self = a_thread->getThis()->getTableObject();
    // Scripts can write this field directly, so its type is checked again; a value that is not a
    // string counts as an empty folder name.
    const gmVariable dirValue = self ? self->getByString(machine, "dir") : gmVariable();
    const std::string dir =
        dirValue.isString() ? std::string(gmTextOf(dirValue.getStringObject())) : std::string();
    const int count = a_thread->getNumParams();
    const gmVariable note = count > 0 ? a_thread->paramVar(0) : gmVariable();
    const gmVariable layer = count > 1 ? a_thread->paramVar(1) : gmVariable();

    // This answer stands when the machine has no host or the host's audio is another service, so
    // the script still gets a table with both fields.
    InstrumentChoice choice{kInstrumentErrorSound, 48};
    if (machine->getHost()) {
        HostContext& host = hostContext(machine);
        if (auto* audio = dynamic_cast<GameAudio*>(host.services().audio)) {
            const auto& samples = audio->instruments().samples(dir, &host.vfs());
            choice =
                chooseInstrumentSample(samples, scriptInt(note, 48),
                                       layer.isNumber() ? static_cast<double>(layer.getFloatOrInt()) : 1.0);
        }
    }
    // Holds off collection while the new table and its string are reachable from nowhere but these
    // locals; pushTable then hands the table to the thread.
    gmCollectionGuard hold(machine);
    gmTableObject* result = machine->allocTableObject();
    result->setByString(
        machine, "sound",
        gmVariable(machine->allocStringObject(choice.sound.c_str(), static_cast<int>(choice.sound.size()))));
    result->setByString(machine, "note", gmVariable::makeInt(choice.note));
    a_thread->pushTable(result);
    return GM_OK;
}

int instrument(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    gmCollectionGuard hold(machine);
    gmTableObject* table = machine->allocTableObject();
    if (a_thread->getNumParams() > 0 && a_thread->paramVar(0).isString())
        table->setByString(machine, "dir", a_thread->paramVar(0));
    registerNativeMethod(machine, table, "setSampleDir", setSampleDir);
    registerNativeMethod(machine, table, "getSampleInfo", getSampleInfo);
    a_thread->pushTable(table);
    return GM_OK;
}

}  // namespace

gmNativeFunction instrumentNative(AudioNative a_which) {
    switch (a_which) {
        case AudioNative::instrument:
            return instrument;
        default:
            return nullptr;
    }
}
