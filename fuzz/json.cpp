// The JSON reader, then both writers on what it read. Whatever a writer accepts must read back whole:
// the save writer's text is the next start's input.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "data/script/json_reader.h"
#include "data/script/json_writer.h"
#include "script/machine.h"
#include "script/table.h"

namespace {

void expectReadsWhole(gmMachine& machine, const std::string& text) {
    size_t cursor = 0;
    parseJsonToTable(&machine, text, cursor);
    if (cursor != text.size()) std::abort();
}

void readAndWrite(gmMachine& machine, std::string_view text, JsonReadOptions options) {
    size_t cursor = 0;
    gmVariable value = parseJsonToTable(&machine, text, cursor, options);
    if (cursor > text.size()) std::abort();

    JsonWriterState state(&machine);
    if (gmValueToJson(state, value, false)) expectReadsWhole(machine, state.output);

    std::string saved;
    JsonTableSet tables;
    if (writeTableJson(saved, value, tables)) expectReadsWhole(machine, saved);
    if (!tables.empty()) std::abort();  // the nesting path unwinds on every return
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    gmMachine machine;
    // Everything read stays reachable from nothing but this frame.
    gmCollectionGuard hold(&machine);

    readAndWrite(machine, text, {});
    readAndWrite(machine, text, {true});

    size_t cursor = 0;
    parseJsonString(&machine, text, cursor);
    if (cursor > text.size()) std::abort();
    indexedJsonToTables(&machine, machine.allocTableObject(), text);
    (void)jsonNumberField(text, "bpm", 0.0f);
    return 0;
}
