// Reading a 4 MiB level-like JSON text into script tables, and writing a 100k-entry table with both
// writers, each against cJSON doing the same to the same data. Prints best-of-N times and ratios.
#include <cJSON.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "data/script/json_reader.h"
#include "data/script/json_writer.h"
#include "script/machine.h"

namespace {

// Each side is timed kRounds * kRuns = 12 times, and the smallest time counts.
constexpr int kRounds = 3;
constexpr int kRuns = 4;
constexpr double kTarget = 1.5;

// A generator with a fixed seed, so repeated runs of one build work on the same data. The state
// wraps modulo 2^32, where the low bits repeat soonest, so both helpers drop the lowest 8.
struct Lcg {
    uint32_t state = 12345;
    uint32_t next() { return state = state * 1664525u + 1013904223u; }
    // The shift leaves 24 bits, so the cast cannot turn negative and the result lies in 0 to n -
    // 1; n must be above zero.
    int range(int n) { return static_cast<int>(next() >> 8) % n; }
    // Dividing by 2^24 gives a value from 0 up to but not including 1, which is then centred on
    // zero: real(2000.0) runs from -1000 to just under 1000.
    double real(double scale) { return (static_cast<double>(next() >> 8) / 16777216.0 - 0.5) * scale; }
};

// Adds whole entities until the text reaches targetBytes, then closes the array and the object.
// The result therefore overshoots by at most one entity and the two closing characters.
std::string levelText(size_t targetBytes) {
    static const char* const kTypes[] = {"Platform", "Spring", "Coin", "Enemy", "Door", "Trigger", "Light"};
    static const char* const kColours[] = {"red", "green", "blue", "dusk", "amber"};
    Lcg rng;
    std::string text = R"({"name":"Generated level","version":3,"settings":{"gravity":-9.8,"tempo":120,)"
                       R"("scheme":"dusk","author":"bench"},"entities":[)";
    char entity[512];
    for (int i = 0; text.size() < targetBytes; ++i) {
        int n = std::snprintf(
            entity, sizeof entity,
            R"(%s{"type":"%s","name":"entity_%d","x":%.3f,"y":%.3f,"angle":%.5f,"w":%d,"h":%d,"layer":%d,)"
            R"("enabled":%s,"props":{"colour":"%s","speed":%.2f,"path":[[0,0],[%.2f,%.2f]],)"
            R"("tags":["moving","solid"],"note":"caf\u00e9 \"%d\""}})",
            i ? "," : "", kTypes[rng.range(7)], i, rng.real(2000.0), rng.real(400.0), rng.real(6.28),
            1 + rng.range(16), 1 + rng.range(4), rng.range(5), rng.range(2) ? "true" : "false",
            kColours[rng.range(5)], rng.real(10.0), rng.real(50.0), rng.real(50.0), rng.range(1000));
        // snprintf returns the length the whole record needs, even if it was cut short, so a
        // record must stay below the 512 bytes of the buffer for n to be a valid length. Check
        // this when adding fields.
        text.append(entity, static_cast<size_t>(n));
    }
    text += "]}";
    return text;
}

template <typename F>
double timeMs(F&& run) {
    auto start = std::chrono::steady_clock::now();
    run();
    auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(end - start).count();
}

// A ratio above 1 means slower than cJSON. The result is only printed and does not affect the exit
// status; the 1.5 in the labels is plain text and has to change together with kTarget.
void report(const char* what, double ours, double peer) {
    double ratio = ours / peer;
    std::printf("%-34s ours %8.2f ms   cJSON %8.2f ms   ratio %.2f %s\n", what, ours, peer, ratio,
                ratio <= kTarget ? "(within 1.5)" : "(ABOVE 1.5)");
}

}  // namespace

int main() {
    gmMachine machine;
    // The benchmark owns the machine; keep the collector from adjusting limits under it.
    machine.setDesiredMemoryUsageAuto(false);

    const std::string text = levelText(4u << 20);
    std::printf("level text: %zu bytes\n", text.size());

    // Rounds of ours then the peer, so that both see the machine's load; each side runs in a block
    // of its own, so neither's heap state slows the other.
    double oursParse = 1e300, peerParse = 1e300;
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < kRuns; ++i) {
            machine.collectGarbage(true);  // the previous run's tables, outside the timing
            size_t cursor = 0;
            gmVariable v;
            oursParse = std::min(oursParse, timeMs([&] { v = parseJsonToTable(&machine, text, cursor); }));
            // A table alone does not prove a full parse. The generated text ends right at its
            // closing brace, so the cursor must have reached text.size() too.
            if (!v.isTable() || cursor != text.size()) {
                std::fprintf(stderr, "parse stopped at %zu\n", cursor);
                return 1;
            }
        }
        // Clears the tables of this round's last parse before the peer is timed.
        machine.collectGarbage(true);
        for (int i = 0; i < kRuns; ++i) {
            cJSON* doc = nullptr;
            peerParse =
                std::min(peerParse, timeMs([&] { doc = cJSON_ParseWithLength(text.data(), text.size()); }));
            if (!doc) return 1;
            // The tree is freed outside the timed lambda, so the peer's time covers parsing alone.
            cJSON_Delete(doc);
        }
    }
    report("parse 4 MiB level", oursParse, peerParse);
    machine.collectGarbage(true);

    // 100k records, built the same way in both worlds.
    constexpr int kEntries = 100000;
    gmCollectionGuard hold(&machine);
    gmTableObject* table = machine.allocTableObject();
    // Paired with removeHostOwnedObject at the end of main; the table is used from C++ all through
    // the writing runs.
    machine.addHostOwnedObject(table);
    cJSON* peer = cJSON_CreateArray();
    Lcg rng;
    char name[32];
    for (int i = 0; i < kEntries; ++i) {
        // Narrowed to float first and widened again for cJSON, so both sides hold exactly the same
        // number.
        float x = static_cast<float>(rng.real(2000.0));
        std::snprintf(name, sizeof name, "entity_%d", i);
        // Until table->set stores it, the record is held only by this local variable, while
        // further allocations follow. The guard declared above stays in scope throughout.
        gmTableObject* record = machine.allocTableObject();
        record->setByString(&machine, "id", gmVariable::makeInt(i));
        record->setByString(&machine, "x", gmVariable::makeFloat(x));
        record->setByString(&machine, "name", gmVariable(machine.allocStringObject(name)));
        table->set(&machine, i, gmVariable(record));
        cJSON* item = cJSON_CreateObject();
        cJSON_AddNumberToObject(item, "id", i);
        cJSON_AddNumberToObject(item, "x", static_cast<double>(x));
        cJSON_AddStringToObject(item, "name", name);
        // The array takes ownership of the item, so the one cJSON_Delete(peer) at the end frees
        // all the records.
        cJSON_AddItemToArray(peer, item);
    }

    size_t scriptBytes = 0, saveBytes = 0, peerBytes = 0;
    double oursScript = 1e300, oursSave = 1e300, peerPrint = 1e300;
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < kRuns; ++i) {
            // The state is created and destroyed inside the lambda, so growing and releasing the
            // output is part of the time. A failed write aborts, since a return here would leave
            // only the lambda and let a meaningless time count.
            oursScript = std::min(oursScript, timeMs([&] {
                                      JsonWriterState state(&machine);
                                      if (!gmValueToJson(state, gmVariable(table), false)) std::abort();
                                      scriptBytes = state.output.size();
                                  }));
        }
        for (int i = 0; i < kRuns; ++i) {
            // The output string and table set start empty on every run, so no run profits from
            // memory or entries left by the one before.
            oursSave = std::min(oursSave, timeMs([&] {
                                    std::string out;
                                    JsonTableSet tables;
                                    if (!writeTableJson(out, gmVariable(table), tables)) std::abort();
                                    saveBytes = out.size();
                                }));
        }
        for (int i = 0; i < kRuns; ++i) {
            peerPrint = std::min(peerPrint, timeMs([&] {
                                     // The peer's time likewise includes allocating and freeing
                                     // its text, plus one pass over it to find its length.
                                     char* printed = cJSON_PrintUnformatted(peer);
                                     peerBytes = std::char_traits<char>::length(printed);
                                     cJSON_free(printed);
                                 }));
        }
    }
    std::printf("100k records: script writer %zu bytes, save writer %zu bytes, cJSON %zu bytes\n",
                scriptBytes, saveBytes, peerBytes);
    // Both writers are measured against the same best cJSON time.
    report("write 100k entries (script writer)", oursScript, peerPrint);
    report("write 100k entries (save writer)", oursSave, peerPrint);

    cJSON_Delete(peer);
    machine.removeHostOwnedObject(table);
    return 0;
}
