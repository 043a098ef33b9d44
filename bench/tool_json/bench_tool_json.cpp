// Parsing a generated 20 MB level and pretty-printing it again, with the tool's JSON model and with
// cJSON (cJSON_Parse + cJSON_Print) on the same bytes. Prints best-of-N times and the ratio.
#include <cJSON.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/assets/tool_json.h"

namespace {

// Only the product with kRuns is used: 3 * 3 gives nine alternating passes, and the lowest time of
// each side counts.
constexpr int kRounds = 3;
constexpr int kRuns = 3;
constexpr double kTarget = 1.0;

// Linear congruential generator with a fixed seed, so repeated runs of one build parse the same
// text. The state wraps modulo 2^32, and its low bits repeat quickly, so both readers drop the
// lowest 8.
struct Lcg {
    std::uint32_t state = 20251216;
    std::uint32_t next() { return state = state * 1664525u + 1013904223u; }
    // The shift leaves at most 2^24 - 1, which fits a non-negative int, so the result is 0 to n -
    // 1; n must be positive.
    int range(int n) { return static_cast<int>(next() >> 8) % n; }
    // Divides by 2^24 and centres on zero: real(4000.0) runs from -2000 up to, but not including,
    // 2000.
    double real(double scale) { return (static_cast<double>(next() >> 8) / 16777216.0 - 0.5) * scale; }
};

// A level as the game writes them: screens, then entities with positions, links and properties.
std::string levelText(std::size_t targetBytes) {
    static const char* const kTypes[] = {"Trundel_EntityPacks_Stomper", "Trundel_EntityPacks_HillsBass",
                                         "Trundel_Platform", "Trundel_EntityPacks_Spring", "Mods_Custom"};
    Lcg rng;
    std::string text =
        R"({"formatVersion": 2, "bpm": 120, "scaleIndex": 3, "transposeValue": -2, "screenData": [)";
    // snprintf returns the full length even when it truncates, and append trusts that length, so
    // this must stay larger than the longest record below.
    char buffer[768];
    for (int i = 0; i < 64; ++i) {
        int n =
            std::snprintf(buffer, sizeof buffer, R"(%s{"screenX": %d, "screenY": %d, "colourSchemeID": %d})",
                          i ? ", " : "", i % 8, i / 8, 1 + rng.range(12));
        text.append(buffer, static_cast<std::size_t>(n));
    }
    text += R"(], "entities": [)";
    // The size is tested before each entity, so the text ends slightly past targetBytes. The first
    // parent is -1, and the last children name uids that are never written.
    for (int uid = 1; text.size() < targetBytes; ++uid) {
        // Raw strings keep the backslashes, so the label reaches both parsers with JSON escapes to
        // decode.
        int n = std::snprintf(
            buffer, sizeof buffer,
            R"(%s{"entType": "%s", "uid": %d, "posX": %.4f, "posY": %.4f, "rotation": %.6f, )"
            R"("parentEntity": %d, "childEntityList": [{"id": %d}, {"id": %d}], "scale": [%.3f, %.3f], )"
            R"("notes": [%d, %d, %d, %d, %d, %d, %d, %d], "enabled": %s, "label": "block \"%d\" caf\u00e9", )"
            R"("props": {"speed": %.2e, "phase": %d, "loop": null}})",
            uid > 1 ? ", " : "", kTypes[rng.range(5)], uid, rng.real(4000.0), rng.real(900.0), rng.real(6.3),
            uid > 1 ? uid - 1 : -1, uid + 1, uid + 2, 1 + rng.real(1.0), 1 + rng.real(1.0), rng.range(128),
            rng.range(128), rng.range(128), rng.range(128), rng.range(128), rng.range(128), rng.range(128),
            rng.range(128), rng.range(2) ? "true" : "false", uid, rng.real(100.0), rng.range(16));
        text.append(buffer, static_cast<std::size_t>(n));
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

}  // namespace

int main() {
    const std::string text = levelText(20u << 20);
    std::printf("level text: %zu bytes\n", text.size());

    // Ours and the peer alternate run by run, so that both see the same load on a shared machine.
    double ours = 1e300, peer = 1e300;
    std::size_t oursBytes = 0, peerBytes = 0;
    for (int run = 0; run < kRounds * kRuns; ++run) {
        // value and error die inside the lambda, so freeing the model is timed, as cJSON_Delete is
        // for the peer.
        ours = std::min(ours, timeMs([&] {
                            JsonValue value;
                            std::string error;
                            if (!parseJson(text, value, error)) {
                                std::fprintf(stderr, "tool JSON: %s\n", error.c_str());
                                std::exit(1);
                            }
                            oursBytes = jsonToText(value, 4).size();
                        }));
        peer = std::min(peer, timeMs([&] {
                            cJSON* doc = cJSON_Parse(text.c_str());
                            if (!doc) std::exit(1);
                            char* printed = cJSON_Print(doc);
                            peerBytes = std::char_traits<char>::length(printed);
                            cJSON_free(printed);
                            cJSON_Delete(doc);
                        }));
    }
    // Below 1 the tool is faster: 150 ms against 200 ms gives 0.75. A missed target changes the
    // printed verdict, not the exit code.
    double ratio = ours / peer;
    std::printf("pretty text: ours %zu bytes, cJSON %zu bytes\n", oursBytes, peerBytes);
    std::printf("%-34s ours %8.2f ms   cJSON %8.2f ms   ratio %.2f %s\n", "parse + print 20 MB level", ours,
                peer, ratio, ratio <= kTarget ? "(within 1.0)" : "(ABOVE 1.0)");
    return 0;
}
