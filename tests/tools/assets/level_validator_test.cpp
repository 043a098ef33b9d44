// The level validator's rules one at a time: each small level and the findings it must give, in order.
#include <gtest/gtest.h>

#include "tools/assets/level_validator.h"

namespace {

// The findings are joined as they arrive, each with its own line feed, so comparing the string
// checks both wording and order.
struct Outcome {
    std::string lines;
    LevelCheckCounts counts;
};

// A parse failure is recorded but does not stop the helper, so a mistyped case shows up as the
// parse error followed by a mismatch in its findings.
Outcome validate(std::string_view text) {
    JsonValue level;
    std::string error;
    EXPECT_TRUE(parseJson(text, level, error)) << error;
    Outcome outcome;
    // The callback copies each line straight away, so it does not matter how long the view it is
    // handed stays valid.
    validateLevel(level, nullptr, true, outcome.counts,
                  [&](std::string_view line) { outcome.lines += line; });
    return outcome;
}

// The three keys whose absence is an error, without braces, so that findings come only from what a
// case adds.
constexpr std::string_view base = R"("bpm": 1, "screenData": [], "entities": [])";

// Adds members after the base ones, so the argument is a bare list such as "playerY": 12.5 and not
// an object.
std::string level(std::string_view extra) {
    std::string text = "{" + std::string(base);
    if (!extra.empty()) text += ", " + std::string(extra);
    return text + "}";
}

TEST(LevelValidator, FindingsInRuleOrder) {
    struct Case {
        std::string level;
        std::string lines;
    };
    // Numbers are compared after rounding: formatVersion 2.4 counts as 2 and passes, 2.5 does not
    // and is printed as written, and screens at 0.4 and -0.4 both land on 0. An entity gets one
    // error for the first thing it lacks, in the order entType, uid, posX/posY. Links between
    // entities are checked after that; a parentEntity of -1 means none, and a child id that is a
    // string is passed over. Omitted types are listed once each, with A before B although B comes
    // first in the level.
    const Case cases[] = {
        {"[]", "error: top level is not an object\n"},
        {"{}",
         "error: missing top-level key 'bpm'\nerror: missing top-level key 'screenData'\n"
         "error: missing top-level key 'entities'\n"},
        {level(R"("playerX": "12", "playerY": 12.5, "firstScreenX": null)"),
         "error: 'playerX' is not a number\nerror: 'firstScreenX' is not a number\n"},
        {level(R"("formatVersion": 3)"), "warning: formatVersion is 3, retail levels use 2\n"},
        {level(R"("formatVersion": 2.4)"), ""},
        {level(R"("formatVersion": 2.5)"), "warning: formatVersion is 2.5, retail levels use 2\n"},
        {level(R"("formatVersion": {"v": 2})"), "warning: formatVersion is , retail levels use 2\n"},
        {R"({"bpm": 1, "screenData": {}, "entities": 3})",
         "error: screenData is not an array\nerror: entities is not an array\n"},
        {R"({"bpm": 1, "screenData": [{"screenX": 0.4, "screenY": -0.4}, {"screenX": 0, "screenY": 0}],
            "entities": []})",
         "warning: screen (0, 0) is listed twice\n"},
        {R"({"bpm": 1, "screenData": [], "entities": [
             {"entType": "A", "uid": 7, "posX": 0, "posY": 0},
             {"entType": "B", "uid": 7, "posX": 0, "posY": 0, "childEntityList": [{"id": 7}]}]})",
         "warning: entities[1] reuses uid 7 (three retail Laurel levels also do this)\n"},
        {R"({"bpm": 1, "screenData": [], "entities": [
             {"entType": "A", "uid": "7", "parentEntity": 99},
             {"entType": "A", "parentEntity": -1, "childEntityList": [{"id": 5}, {"id": "6"}]},
             {"entType": 5, "uid": 1, "parentEntity": 0.4}]})",
         "error: entities[0] (A) has no numeric uid\nerror: entities[1] (A) has no numeric uid\n"
         "error: entities[2] has no entType\nerror: uid 7 names missing parentEntity 99\n"
         "error: uid ? lists missing child 5\nerror: uid 1 names missing parentEntity 0.4\n"},
        {R"({"bpm": 1, "screenData": [], "entities": [{"entType": "B", "uid": 1, "posX": 0, "posY": 0},
             {"entType": "A", "uid": 2, "posX": 0, "posY": 0}, {"entType": "A", "uid": 3}],
             "entityTypesUsed": ["C", ""]})",
         "error: entities[2] (A) lacks posX/posY\n"
         "warning: entityTypesUsed omits A (informational; the game ignores this list)\n"
         "warning: entityTypesUsed omits B (informational; the game ignores this list)\n"},
        {R"({"bpm": 1, "screenData": [], "entities": [{"entType": "A", "uid": 1, "posX": 0, "posY": 0}],
             "entityTypesUsed": "A"})",
         ""},
    };
    for (const Case& c : cases) {
        Outcome outcome = validate(c.level);
        EXPECT_EQ(outcome.lines, c.lines) << c.level;
    }
}

TEST(LevelValidator, CountsFollowTheFindings) {
    // The errors are the missing bpm, the screen without screenY and the entity without entType.
    // The incomplete screen takes no part in the duplicate check, so the one warning comes from
    // the two screens after it.
    Outcome outcome = validate(R"({"screenData": [{"screenX": 1}, {"screenX": 1, "screenY": 1},
        {"screenX": 1, "screenY": 1}], "entities": [{}]})");
    EXPECT_EQ(outcome.counts.errors, 3);
    EXPECT_EQ(outcome.counts.warnings, 1);
    EXPECT_EQ(outcome.lines,
              "error: missing top-level key 'bpm'\nerror: screenData[0] lacks screenX/screenY\n"
              "warning: screen (1, 1) is listed twice\nerror: entities[0] has no entType\n");
}

TEST(LevelValidator, ScriptPaths) {
    EXPECT_EQ(entityScriptPath("Trundel_EntityPacks_Stomper"), "Trundel/EntityPacks/Stomper.gm");
    EXPECT_EQ(entityScriptPath("Plain"), "Plain.gm");
    // Each underscore becomes a slash, with no merging or trimming at the ends.
    EXPECT_EQ(entityScriptPath("_a__"), "/a//.gm");
}

}  // namespace
