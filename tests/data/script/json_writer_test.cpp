/*
 * Compares the two JSON writers, which differ on purpose-built edge cases. The script writer,
 * behind GameMonkey2JSON, leaves out what it cannot express and gives up only on cycles, null
 * references and too deep nesting. The save writer refuses the whole value as soon as one part
 * cannot be written. The fixture wraps both so that a refusal becomes an empty optional, and most
 * tests put the same value through each. The last tests feed the writers from the lenient reader
 * and look at the script writer's state stack directly.
 */
#include "data/script/json_writer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>

#include "data/script/json_reader.h"
#include "script/machine.h"

namespace {

class JsonWriterTest : public ::testing::Test {
protected:
    // What GameMonkey2JSON hands back: the text, or nothing when the writer refuses.
    std::optional<std::string> scriptJson(const gmVariable& v) {
        // A new state for each value is needed because a state whose top level is finished accepts
        // nothing more, as the last test shows.
        JsonWriterState state(&machine);
        if (!gmValueToJson(state, v, false)) return std::nullopt;
        return state.output;
    }
    std::optional<std::string> saveJson(const gmVariable& v) {
        std::string out;
        // The set belongs to the caller and is passed into the writer. After a successful write it
        // must be empty again, or a later write with the same set would start with stale tables. A
        // refusal returns before that check.
        JsonTableSet tables;
        if (!writeTableJson(out, v, tables)) return std::nullopt;
        EXPECT_TRUE(tables.empty());
        return out;
    }
    gmVariable parse(std::string_view text) {
        size_t cursor = 0;
        return parseJsonToTable(&machine, text, cursor);
    }
    gmVariable str(const char* text) { return gmVariable(machine.allocStringObject(text)); }
    gmTableObject* table() { return machine.allocTableObject(); }
    // key/value pairs in iteration order, written the way both writers write object members.
    std::string membersInNodeOrder(gmTableObject* t, bool script) {
        std::string out = "{";
        // A walk with nextNode begins at -2; the call then moves the cursor on until it returns
        // null.
        int cursor = -2;
        while (gmTableNode* node = t->nextNode(&cursor)) {
            if (out.size() > 1) out += ",";
            out += "\"" + std::string(node->m_key.getStringObject()->getString()) + "\":";
            out += *(script ? scriptJson(node->m_value) : saveJson(node->m_value));
        }
        return out + "}";
    }
    // Nests the given number of tables, each at key 0 of the one around it, with the innermost
    // left empty. The outer table counts as the first, so the loop starts at 1 and chain(1) is a
    // single empty table.
    gmTableObject* chain(int tables) {
        gmTableObject* outer = table();
        gmTableObject* t = outer;
        for (int i = 1; i < tables; ++i) {
            gmTableObject* inner = table();
            t->set(&machine, 0, gmVariable(inner));
            t = inner;
        }
        return outer;
    }

    gmMachine machine;
};

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// An empty script text means the writer accepted the value and wrote nothing, which is different
// from refusing: infinities, NaN and functions get that treatment, while the save writer rejects
// them. The script writer keeps five significant digits, so 1234567 becomes 1.2346e+06; the save
// writer keeps nine, enough to read the same float back.
TEST_F(JsonWriterTest, ScalarsInBothWriters) {
    struct Case {
        gmVariable value;
        const char* script;  // nullptr: the writer refuses
        const char* save;
    };
    const Case cases[] = {
        {gmVariable::makeInt(5), "5", "5"},
        {gmVariable::makeInt(-7), "-7", "-7"},
        {gmVariable::makeInt(-2147483647 - 1), "-2147483648", "-2147483648"},
        {gmVariable::makeFloat(2.5f), "2.5", "2.5"},
        {gmVariable::makeFloat(1.0f), "1", "1"},
        {gmVariable::makeFloat(0.1f), "0.1", "0.100000001"},
        {gmVariable::makeFloat(1.1f), "1.1", "1.10000002"},
        {gmVariable::makeFloat(1234567.0f), "1.2346e+06", "1234567"},
        {gmVariable::makeFloat(100000.0f), "1e+05", "100000"},
        {gmVariable::makeFloat(1e10f), "1e+10", "1e+10"},
        {gmVariable::makeFloat(-0.0001f), "-0.0001", "-9.99999975e-05"},
        {gmVariable::makeFloat(kInf), "", nullptr},
        {gmVariable::makeFloat(-kInf), "", nullptr},
        {gmVariable::makeFloat(kNaN), "", nullptr},
        {gmVariable(), "null", "null"},
        {gmVariable(machine.allocFunctionObject()), "", nullptr},
    };
    for (const Case& c : cases) {
        std::optional<std::string> script = scriptJson(c.value);
        // Checked before the dereference below, and it holds for every case here: no scalar makes
        // the script writer refuse.
        ASSERT_TRUE(script.has_value()) << c.script;
        EXPECT_EQ(*script, c.script);
        std::optional<std::string> save = saveJson(c.value);
        if (c.save) {
            EXPECT_EQ(save, std::optional<std::string>(c.save)) << c.script;
        } else {
            EXPECT_FALSE(save.has_value()) << c.script;
        }
    }
}

// Floats must come out exactly as C's "%.5g" and "%.9g" write them, over the whole range of bit patterns.
TEST_F(JsonWriterTest, FloatTextsMatchPrintfAcrossTheRange) {
    char expected[64];
    // Steps through the bit patterns by 1000003, about 4300 samples of both signs. The bound
    // leaves more room than one step below 2^32; with a bound too close to the top the counter
    // would wrap to small values and the loop would not end.
    for (uint32_t bits = 0; bits < 0xFF000000u; bits += 0x000F4243u) {
        float f = std::bit_cast<float>(bits);
        // Infinity and NaN have no JSON text; the scalar test covers what the writers do with
        // them.
        if (!std::isfinite(f)) continue;
        std::snprintf(expected, sizeof expected, "%.5g", static_cast<double>(f));
        ASSERT_EQ(scriptJson(gmVariable::makeFloat(f)), std::optional<std::string>(expected)) << bits;
        std::snprintf(expected, sizeof expected, "%.9g", static_cast<double>(f));
        ASSERT_EQ(saveJson(gmVariable::makeFloat(f)), std::optional<std::string>(expected)) << bits;
    }
}

TEST_F(JsonWriterTest, StringEscapesDifferBetweenTheWriters) {
    struct Case {
        const char* text;
        const char* script;
        const char* save;  // nullptr: refused
    };
    const Case cases[] = {
        {"a\"b", R"("a\"b")", R"("a\"b")"},
        {"back\\slash/", R"("back\\slash/")", R"("back\\slash/")"},
        {"t\tn\nr\r", R"("t\tn\nr\r")", R"("t\tn\nr\r")"},
        {"f\f", R"("f\f")", nullptr},
        {"b\b", R"("b\b")", nullptr},
        {"\x01", R"("\u0001")", nullptr},
        {"\x1f", R"("\u001F")", nullptr},
        {"\x7f\xc3\xa9\xff", "\"\x7f\xc3\xa9\xff\"", "\"\x7f\xc3\xa9\xff\""},
        {"", R"("")", R"("")"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scriptJson(str(c.text)), std::optional<std::string>(c.script)) << c.text;
        std::optional<std::string> save = saveJson(str(c.text));
        if (c.save) {
            EXPECT_EQ(save, std::optional<std::string>(c.save)) << c.text;
        } else {
            EXPECT_FALSE(save.has_value()) << c.text;
        }
    }
}

// An empty table could be an array or an object, and the writers choose differently: [] for
// scripts, {} for saves.
TEST_F(JsonWriterTest, ArraysAndEmptyTables) {
    gmTableObject* empty = table();
    EXPECT_EQ(scriptJson(gmVariable(empty)), "[]");
    EXPECT_EQ(saveJson(gmVariable(empty)), "{}");

    gmTableObject* dense = table();
    for (int i = 0; i < 3; ++i) dense->set(&machine, i, gmVariable::makeInt(10 * (i + 1)));
    EXPECT_EQ(scriptJson(gmVariable(dense)), "[10,20,30]");
    EXPECT_EQ(saveJson(gmVariable(dense)), "[10,20,30]");

    gmTableObject* sparse = table();
    sparse->set(&machine, 0, gmVariable::makeInt(10));
    sparse->set(&machine, 2, gmVariable::makeInt(30));
    // The save writer keeps positions by filling the gap at key 1 with null.
    EXPECT_EQ(saveJson(gmVariable(sparse)), "[10,null,30]");
    // Not 0, 1, 2, ... in order: an object, and members without a string key are left out.
    EXPECT_EQ(scriptJson(gmVariable(sparse)), "{}");

    gmTableObject* nested = table();
    nested->set(&machine, 0, gmVariable(table()));
    gmTableObject* inner = table();
    inner->set(&machine, 0, gmVariable::makeFloat(0.5f));
    inner->set(&machine, 1, str("x"));
    nested->set(&machine, 1, gmVariable(inner));
    // The choice for empty tables applies inside other tables too, so the same nested value starts
    // with [] in one text and {} in the other.
    EXPECT_EQ(scriptJson(gmVariable(nested)), R"([[],[0.5,"x"]])");
    EXPECT_EQ(saveJson(gmVariable(nested)), R"([{},[0.5,"x"]])");
}

// The dropped elements leave neither a null nor a spare comma, so positions shift: the 2 stored at
// index 4 comes out as the second element. The save writer rejects the whole table instead.
TEST_F(JsonWriterTest, UnwritableArrayElementsDropOutOfTheScriptWriter) {
    gmTableObject* t = table();
    t->set(&machine, 0, gmVariable::makeInt(1));
    t->set(&machine, 1, gmVariable(machine.allocFunctionObject()));
    t->set(&machine, 2, gmVariable::makeFloat(kNaN));
    t->set(&machine, 3, gmVariable::makeFloat(kInf));
    t->set(&machine, 4, gmVariable::makeInt(2));
    EXPECT_EQ(scriptJson(gmVariable(t)), "[1,2]");
    EXPECT_FALSE(saveJson(gmVariable(t)).has_value());
}

// A member goes out with its key and comma or not at all. The first two are skipped for their
// values; the entries keyed by an int, a float and a table are skipped for their keys, although
// their values could be written.
TEST_F(JsonWriterTest, ScriptWriterSkipsWholeMembersItCannotWrite) {
    gmTableObject* t = table();
    t->setByString(&machine, "fn", gmVariable(machine.allocFunctionObject()));
    t->setByString(&machine, "nan", gmVariable::makeFloat(kNaN));
    t->setByString(&machine, "ok", gmVariable::makeInt(1));
    t->set(&machine, 7, str("int key"));
    t->set(&machine, gmVariable::makeFloat(1.5f), gmVariable(table()));
    t->set(&machine, gmVariable(table()), str("table key"));
    EXPECT_EQ(scriptJson(gmVariable(t)), R"({"ok":1})");

    gmTableObject* onlyBad = table();
    onlyBad->set(&machine, 3, str("x"));
    onlyBad->setByString(&machine, "f", gmVariable(machine.allocFunctionObject()));
    // Once its members are skipped nothing is left, but the table was not empty, so it stays an
    // object and does not turn into [].
    EXPECT_EQ(scriptJson(gmVariable(onlyBad)), "{}");

    // The skipped members leave the enclosing array well formed too.
    gmTableObject* outer = table();
    outer->set(&machine, 0, gmVariable(onlyBad));
    outer->set(&machine, 1, gmVariable(t));
    outer->set(&machine, 2, str("end"));
    EXPECT_EQ(scriptJson(gmVariable(outer)), R"([{},{"ok":1},"end"])");
}

// The expected texts come from the table's own walk because the order of string keys is not the
// order in which they were set.
TEST_F(JsonWriterTest, ObjectMembersFollowTheTablesNodeOrder) {
    gmTableObject* t = table();
    t->setByString(&machine, "name", str("Level 1"));
    t->setByString(&machine, "w", gmVariable::makeFloat(0.1f));
    t->setByString(&machine, "n", gmVariable::makeInt(3));
    gmTableObject* list = table();
    list->set(&machine, 0, gmVariable::makeInt(1));
    t->setByString(&machine, "list", gmVariable(list));
    EXPECT_EQ(scriptJson(gmVariable(t)), membersInNodeOrder(t, true));
    EXPECT_EQ(saveJson(gmVariable(t)), membersInNodeOrder(t, false));
    EXPECT_NE(scriptJson(gmVariable(t)), saveJson(gmVariable(t)));  // 0.1 against 0.100000001
}

// A table is refused when it is met again inside itself, whether directly or by way of another
// table as with a and b.
TEST_F(JsonWriterTest, CyclesAndNullReferencesAreRefused) {
    gmTableObject* self = table();
    self->set(&machine, 0, gmVariable(self));
    EXPECT_FALSE(scriptJson(gmVariable(self)).has_value());
    EXPECT_FALSE(saveJson(gmVariable(self)).has_value());

    gmTableObject* a = table();
    gmTableObject* b = table();
    a->setByString(&machine, "b", gmVariable(b));
    b->setByString(&machine, "a", gmVariable(a));
    EXPECT_FALSE(scriptJson(gmVariable(a)).has_value());
    EXPECT_FALSE(saveJson(gmVariable(a)).has_value());

    // The same table twice side by side is no cycle.
    gmTableObject* leaf = table();
    leaf->set(&machine, 0, gmVariable::makeInt(1));
    gmTableObject* twice = table();
    // Both elements refer to one leaf. A writer that remembered every table it had seen, rather
    // than those it is still inside, would wrongly refuse the second.
    twice->set(&machine, 0, gmVariable(leaf));
    twice->set(&machine, 1, gmVariable(leaf));
    EXPECT_EQ(scriptJson(gmVariable(twice)), "[[1],[1]]");
    EXPECT_EQ(saveJson(gmVariable(twice)), "[[1],[1]]");

    for (int type : {GM_TABLE, GM_STRING}) {
        // A value typed as table or string but with reference 0 points at no object. The writers
        // have to notice this before following it, and both refuse; a plain null value is written
        // as null.
        gmVariable nullReference(type, 0);
        EXPECT_FALSE(scriptJson(nullReference).has_value()) << type;
        EXPECT_FALSE(saveJson(nullReference).has_value()) << type;
    }
}

TEST_F(JsonWriterTest, BothWritersNestAtMost127Tables) {
    // The innermost table is empty: [] for the script writer, {} for the save writer.
    EXPECT_EQ(scriptJson(gmVariable(chain(127))), std::string(127, '[') + std::string(127, ']'));
    // The innermost of the 127 tables is empty and takes the {} form, which leaves 126 array
    // brackets on either side.
    EXPECT_EQ(saveJson(gmVariable(chain(127))), std::string(126, '[') + "{}" + std::string(126, ']'));
    // One more table tips both writers into refusing, and the script writer does so for the whole
    // value instead of leaving out the deepest table.
    EXPECT_FALSE(scriptJson(gmVariable(chain(128))).has_value());
    EXPECT_FALSE(saveJson(gmVariable(chain(128))).has_value());
}

// A table with int keys is written as an array up to its highest key, so the keys must all be ints
// from 0 to 1000000. The last case sits exactly on that limit and the first just past it.
TEST_F(JsonWriterTest, SaveWriterRefusesKeysItCannotExpress) {
    gmTableObject* far = table();
    far->set(&machine, 1000001, gmVariable::makeInt(1));
    EXPECT_FALSE(saveJson(gmVariable(far)).has_value());

    gmTableObject* negative = table();
    negative->set(&machine, -1, gmVariable::makeInt(1));
    EXPECT_FALSE(saveJson(gmVariable(negative)).has_value());

    gmTableObject* mixed = table();
    mixed->set(&machine, 0, gmVariable::makeInt(1));
    mixed->setByString(&machine, "a", gmVariable::makeInt(2));
    // Index 0 alone would give an array and "a" alone an object; a table that has both fits
    // neither form.
    EXPECT_FALSE(saveJson(gmVariable(mixed)).has_value());

    gmTableObject* floatKey = table();
    floatKey->set(&machine, gmVariable::makeFloat(0.0f), gmVariable::makeInt(1));
    // The float 0.0 does not count as index 0.
    EXPECT_FALSE(saveJson(gmVariable(floatKey)).has_value());

    gmTableObject* badDeep = table();
    gmTableObject* inner = table();
    inner->setByString(&machine, "s", str("\f"));
    badDeep->setByString(&machine, "inner", gmVariable(inner));
    // A single string with a form feed one level down is enough to refuse the outer table, so no
    // partial text is accepted.
    EXPECT_FALSE(saveJson(gmVariable(badDeep)).has_value());

    gmTableObject* edge = table();
    edge->set(&machine, 1000000, gmVariable::makeInt(1));
    std::optional<std::string> written = saveJson(gmVariable(edge));
    ASSERT_TRUE(written.has_value());
    // One opening bracket, a million times "null," with five characters, then "1]": 5000003
    // characters from a table with one entry.
    EXPECT_EQ(written->size(), 2 + 1000000 * 5 + 1);
    EXPECT_TRUE(written->ends_with("null,null,1]"));
}

// Texts read by the lenient reader and written back by both writers.
TEST_F(JsonWriterTest, ReadTextsWriteBackExactly) {
    struct Case {
        const char* text;
        const char* script;
        const char* save;  // nullptr: refused
    };
    const Case cases[] = {
        {"[1, 2.5, \"a\\u00e9\", [], [[1]]]", "[1,2.5,\"a\xc3\xa9\",[],[[1]]]",
         "[1,2.5,\"a\xc3\xa9\",{},[[1]]]"},
        {R"(["\ud83d\ude00", "\ud83dx", "q\"\\/"])",
         "[\"\xf0\x9f\x98\x80\",\"\xef\xbf\xbdx\",\"q\\\"\\\\/\"]",
         "[\"\xf0\x9f\x98\x80\",\"\xef\xbf\xbdx\",\"q\\\"\\\\/\"]"},
        {R"(["\b\f\u0001"])", R"(["\b\f\u0001"])", nullptr},
        {R"(["\t\n\r"])", R"(["\t\n\r"])", R"(["\t\n\r"])"},
        {"[3000000000, 4294967295, 1.0, 1e3, 007, -0]", "[-1294967296,-1,1,1000,7,0]",
         "[-1294967296,-1,1,1000,7,0]"},
        {"[0.1, 1.1, 123456.7, 1e-7]", "[0.1,1.1,1.2346e+05,1e-07]",
         "[0.100000001,1.10000002,123456.703,1.00000001e-07]"},
        {"[1, null, 3]", "{}", "[1,null,3]"},
        {"[1,,,4]", "{}", "[1,null,null,4]"},
        {R"({"a": null})", "[]", "{}"},
        {R"({"k": [true, false, null]})", R"({"k":[1,0]})", R"({"k":[1,0]})"},
        {R"({"deep": {"deeper": {"deepest": "x"}}})", R"({"deep":{"deeper":{"deepest":"x"}}})",
         R"({"deep":{"deeper":{"deepest":"x"}}})"},
        {"7", "7", "7"},
        {"\"just text\"", "\"just text\"", "\"just text\""},
    };
    for (const Case& c : cases) {
        gmVariable v = parse(c.text);
        EXPECT_EQ(scriptJson(v), std::optional<std::string>(c.script)) << c.text;
        std::optional<std::string> save = saveJson(v);
        if (c.save) {
            EXPECT_EQ(save, std::optional<std::string>(c.save)) << c.text;
        } else {
            EXPECT_FALSE(save.has_value()) << c.text;
        }
    }
}

// With the option on, the two numbers outside the range become strings, so they are written in
// quotes with their digits intact. 4294967295 is still read as a number and wraps to -1. The plain
// read at the end loses the digits: 9999999999 - 2 * 4294967296 = 1410065407.
TEST_F(JsonWriterTest, LargeIntegersReadAsTextWriteBackAsStrings) {
    size_t cursor = 0;
    gmVariable v = parseJsonToTable(&machine, "[9999999999, -2147483649, 4294967295]", cursor, {true});
    EXPECT_EQ(scriptJson(v), R"(["9999999999","-2147483649",-1])");
    EXPECT_EQ(saveJson(v), R"(["9999999999","-2147483649",-1])");
    EXPECT_EQ(scriptJson(parse("[9999999999]")), "[1410065407]");
}

TEST_F(JsonWriterTest, StateStackMovesAsItemsAreWritten) {
    JsonWriterState state(&machine);
    jsonWriterValue(state, "1");
    EXPECT_EQ(state.output, "1");
    // State 6 is what the bottom of the stack holds once the top-level value has been written.
    EXPECT_EQ(state.states.back(), 6);
    // A finished top level takes nothing more.
    jsonWriterValue(state, "2");
    writeJsonString(state, machine.allocStringObject("x"));
    // The call reports true although nothing is written, so success does not mean that output
    // grew.
    EXPECT_TRUE(gmValueToJson(state, gmVariable(table()), false));
    EXPECT_EQ(state.output, "1");
    // The ignored table must not leave a level behind either: the stack is back to its single
    // bottom entry.
    EXPECT_EQ(state.states.size(), 1u);
}

}  // namespace
