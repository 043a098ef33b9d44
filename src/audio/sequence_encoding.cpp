/*
 * Each native reads its tables or text from the thread's parameters, converts in one pass and
 * pushes the result, keeping nothing between calls. Step values sit at int keys from 0 with the
 * length under "size", and the packed form is read from keys 0 to 31. Entries that are not ints
 * are skipped, so the values after them move up. The switch at the end hands the natives out.
 */
#include "audio/sequence_encoding.h"

#include <cstdint>
#include <string>

#include "script/machine.h"
#include "script/thread.h"

namespace {

// Limits the steps read from a table, so the text is at most 1025 characters with its leading "z".
constexpr int kMaxDigits = 1024;
// As many packed ints as SEQUENCE_ToTable writes, so a long pattern survives the round trip.
constexpr int kMaxPackedInts = 32;
// 32 packed ints of 16 values each.
constexpr std::uint32_t kMaxPackedValues = 512;

// SEQUENCE_FromString(text, out)
int sequenceFromString(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    const gmStringObject* text = a_thread->paramVar(0).getStringObject();
    gmTableObject* out = a_thread->paramVar(1).getTableObject();
    // The length is tested before the first character is read. A bare "z" passes and gives a table
    // of size 0.
    if (!text || !out || text->getLength() < 1 || text->getString()[0] != 'z') {
        a_thread->pushNull();
        return GM_OK;
    }
    const char* chars = text->getString();
    const int count = text->getLength() - 1;
    for (int i = 0; i < count; ++i) {
        // Characters are not checked to be digits: '2' gives 2, but 'a' gives 49.
        const int value = static_cast<signed char>(chars[i + 1]) - '0';
        out->set(machine, i, gmVariable::makeInt(value));
    }
    // Values that a longer pattern left in out stay there, so readers must stop at size.
    out->setByString(machine, "size", gmVariable::makeInt(count));
    a_thread->pushTable(out);
    return GM_OK;
}

// SEQUENCE_FromTable(packed, out)
int sequenceFromTable(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    gmTableObject* packed = a_thread->paramVar(0).getTableObject();
    gmTableObject* out = a_thread->paramVar(1).getTableObject();
    if (a_thread->getNumParams() < 2 || !packed || !out) return GM_EXCEPTION;
    // An empty packed table gives null and leaves out untouched, while a missing table is an
    // exception.
    if (packed->count() == 0) {
        a_thread->pushNull();
        return GM_OK;
    }
    int written = 0;
    for (int key = 0; key < kMaxPackedInts; ++key) {
        const gmVariable word = packed->get(key);
        // A gap does not end the walk: ints at keys 0 and 2 fill steps 0 to 31.
        if (!word.isInt()) continue;
        const std::uint32_t bits = word.low32();
        // The lowest two bits are the first step: 228 unpacks to 0, 1, 2, 3 and then twelve zeros.
        for (int k = 0; k < 16; ++k)
            out->set(machine, written++, gmVariable::makeInt(static_cast<int>((bits >> (2 * k)) & 3u)));
    }
    out->setByString(machine, "size", gmVariable::makeInt(written));
    a_thread->pushTable(out);
    return GM_OK;
}

// SEQUENCE_ToString(seq)
int sequenceToString(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    gmTableObject* seq = a_thread->paramVar(0).getTableObject();
    if (!seq) return GM_EXCEPTION;
    const gmVariable size = seq->getByString(machine, "size");
    int count = size.isInt() ? size.getInt() : 0;
    if (count < 0) count = 0;
    if (count > kMaxDigits) count = kMaxDigits;
    std::string& text = machine->scratchText();
    text.push_back('z');
    for (int i = 0; i < count; ++i) {
        const gmVariable value = seq->get(i);
        if (!value.isInt()) continue;
        const int v = value.getInt();
        // A 3 ends the text: 0, 1, 3, 2 becomes "z01".
        if (v == 3) break;
        text.push_back(v >= 0 && v <= 2 ? static_cast<char>('0' + v) : '0');
    }
    a_thread->pushNewString(text.data(), static_cast<int>(text.size()));
    return GM_OK;
}

// SEQUENCE_ToTable(seq[, out])
int sequenceToTable(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    gmTableObject* seq = a_thread->paramVar(0).getTableObject();
    if (!seq) {
        a_thread->pushNull();
        return GM_OK;
    }
    gmTableObject* out = a_thread->paramVar(1).getTableObject();
    // The result goes on the stack before packing starts, so the loop has only to fill it.
    if (!out)
        out = a_thread->pushNewTable();
    else
        a_thread->pushTable(out);
    const gmVariable size = seq->getByString(machine, "size");
    std::uint32_t count = size.isInt() ? size.low32() : 0;
    if (count > kMaxPackedValues) count = kMaxPackedValues;
    std::uint32_t group = 0;
    int inGroup = 0;
    int groups = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const gmVariable value = seq->get(static_cast<int>(i));
        if (!value.isInt()) continue;
        const int v = value.getInt();
        // Values 1, 2, 3 pack as 1 + 8 + 48 = 57; anything outside 0 to 3 counts as 0.
        group |= static_cast<std::uint32_t>(v >= 0 && v <= 3 ? v : 0) << (2 * inGroup);
        // An int is written once 16 values have filled it, so 40 values give two ints.
        if (++inGroup == 16) {
            out->set(machine, groups++, gmVariable::makeInt(static_cast<int>(group)));
            group = 0;
            inGroup = 0;
        }
    }
    return GM_OK;
}

}  // namespace

gmNativeFunction sequenceEncodingNative(AudioNative a_which) {
    switch (a_which) {
        case AudioNative::sequenceFromString:
            return sequenceFromString;
        case AudioNative::sequenceFromTable:
            return sequenceFromTable;
        case AudioNative::sequenceToString:
            return sequenceToString;
        case AudioNative::sequenceToTable:
            return sequenceToTable;
        default:
            return nullptr;
    }
}
