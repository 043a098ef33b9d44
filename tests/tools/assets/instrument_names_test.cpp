// Note names, instrument names and menu texts as the instrument command accepts them.
#include <gtest/gtest.h>

#include <string>

#include "tools/assets/instrument_command.h"

namespace {

TEST(InstrumentNames, NoteFileNamesAndRoots) {
    // An accepted name is returned in one canonical form: capital note letter, "s" for a sharp in
    // either spelling, capital V. f#2V3 and FS2v3 both become Fs2V3, which is how differently
    // spelled files are found to clash. Layers start at 1 without leading zeros, E and B take no
    // sharp, and octave 8 is refused although 7 is accepted.
    const struct {
        std::string text;
        const char* key;  // nullptr: no key
    } notes[] = {
        {"C4V1", "C4V1"},
        {"c4v1", "C4V1"},
        {"C4v1", "C4V1"},
        {"f#2V3", "Fs2V3"},
        {"fs2V3", "Fs2V3"},
        {"FS2v3", "Fs2V3"},
        {"G7V12", "G7V12"},
        {"a0v9", "A0V9"},
        {"C8V1", nullptr},
        {"C4V0", nullptr},
        {"C4V01", nullptr},
        {"H4V1", nullptr},
        {"C4", nullptr},
        {"C4V", nullptr},
        {"C4V1.wav", nullptr},
        {"E#4V1", nullptr},
        {"es2v1", nullptr},
        {"bs2V1", nullptr},
        {"", nullptr},
        {"C#s4V1", nullptr},
        {" C4V1", nullptr},
        {"C4V1 ", nullptr},
        {"C4V-1", nullptr},
        // Long texts are plain input: they are refused (or taken), never a crash.
        {"C4V1" + std::string(200000, '1') + "V1", nullptr},
        {"C4V" + std::string(200000, '9'), nullptr},
    };
    for (const auto& c : notes) {
        std::optional<std::string> key = parseNoteFileName(c.text);
        if (c.key) {
            // A refused name turns into "(none)", so a wrong refusal shows up as a readable
            // mismatch.
            EXPECT_EQ(key.value_or("(none)"), c.key) << c.text;
        } else if (c.text.size() > 1000 && key) {
            // The very long layer may be refused or accepted, but if accepted its digits must come
            // back unshortened.
            EXPECT_EQ(*key, c.text) << "a long layer is kept as written";
        } else {
            EXPECT_FALSE(key) << c.text;
        }
    }
    const struct {
        const char* text;
        const char* root;
    } roots[] = {{"C4", "C4"},      {"f#4", "Fs4"},   {"bs3", nullptr},
                 {"C4V1", nullptr}, {"E#4", nullptr}, {"H2", nullptr}};
    // A root is the note part alone, with the same spelling rules, so C4V1 is refused here.
    for (const auto& c : roots)
        EXPECT_EQ(parseRootNote(c.text).value_or("(none)"), c.root ? c.root : "(none)") << c.text;
}

TEST(InstrumentNames, NamesMenuTextsAndTypes) {
    for (const char* good : {"Bass2", "a", "Zap"}) EXPECT_TRUE(isValidInstrumentName(good)) << good;
    for (const char* bad : {"9lives", "my-bass", "", "Zap_1", "Zap "})
        EXPECT_FALSE(isValidInstrumentName(bad)) << bad;
    // Bytes from 0x80 up are negative where char is signed, so a plain "less than space" test
    // would wrongly refuse the UTF-8 label.
    for (const char* good : {"Mod Sounds", "caf\xc3\xa9", "\x7f"}) EXPECT_TRUE(isValidMenuText(good)) << good;
    // The explicit length of 5 keeps the zero byte and the x after it; built from the bare
    // literal, the string would end at "nul" and be valid.
    for (const std::string& bad : {std::string(), std::string("a\"b"), std::string("a\\"),
                                   std::string("a\nb"), std::string("tab\t"), std::string("nul\0x", 5)})
        EXPECT_FALSE(isValidMenuText(bad)) << bad;
    for (const char* good : {"Trundel_EntityPacks_HillsBass", "_", "A1"})
        EXPECT_TRUE(isValidTypeName(good)) << good;
    for (const char* bad : {"", "a\"b", "a b", "a\\", "a.b"}) EXPECT_FALSE(isValidTypeName(bad)) << bad;
    EXPECT_EQ(modTypeName("Zap"), "Trundel_EntityPacks_Mods_Zap");
}

}  // namespace
