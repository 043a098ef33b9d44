/*
 * Holds the instrument command's tables and the naming rules its actions share.
 * runInstrumentCommand passes the arguments to runToolCommand together with a table that pairs
 * each action word with its handler. The text functions keep no state: note names are reduced to
 * one canonical spelling, while instrument names, menu texts and type names are accepted or
 * refused whole.
 */
#include "tools/assets/instrument_command.h"

#include <algorithm>

#include "tools/assets/commands.h"
#include "tools/assets/tool_command.h"

namespace {

// The columns are key, kindName, soundFolder and fixedPitch. kindName is also pasted into retail
// icon paths, so "Kick" leads to "HillsKick", and its case matters. A new row also needs its key
// in the KIND list of the usage text, which is written by hand.
constexpr InstrumentKind kindRows[] = {
    {"bass", "Bass", "bass", false},
    {"kick", "Kick", "kick", true},
    {"snare", "Snare", "snare", false},
    {"percussion", "Percussion", "perc", false},
    {"shortmelody", "ShortMelody", "short", false},
    {"longmelody", "LongMelody", "long", false},
    {"textural", "Textural", "texture", false},
    {"chord", "Chord", "chord", false},
};

constexpr std::string_view usageText =
    "usage:\n"
    "  qb_assets instrument new OVERLAY NAME --kind KIND --samples PATH... [options]\n"
    "      KIND: bass kick snare percussion shortmelody longmelody textural chord\n"
    "      PATH: a folder of <Note>[s]<Octave>V<Vel>.wav files, or such files;\n"
    "            a single file of any name with --root NOTE (for example C4).\n"
    "    --label TEXT       toolbox label (default NAME)\n"
    "    --section TEXT     toolbox section on the Notes page (default \"Mod Sounds\")\n"
    "    --musician TEXT    optional \"Music by\" line for the section\n"
    "    --icon PNG         toolbox icon, any size (default: the Hills<Kind> retail icon)\n"
    "    --mixer-from TYPE  copy mixer.dat settings of TYPE (default Trundel_EntityPacks_Hills<Kind>)\n"
    "    --volume V         override min/max volume (0..1)\n"
    "    --gate STEPS       override gate length in sequencer steps (0 = play to the end)\n"
    "    --fixed-pitch | --pitched   drum-style C-major mapping (default: kick only)\n"
    "    --rate 44100|48000 sample rate for converted samples (default: keep 44.1/48 kHz, else 48 kHz)\n"
    "    --force            replace an existing instrument of the same NAME\n"
    "  qb_assets instrument menu OVERLAY\n"
    "      Regenerate the overlay's editor menu from its Trundel/EntityPacks/Mods/*.gm.\n"
    "  qb_assets instrument list OVERLAY\n"
    "Run the result with: gamehost --assets OVERLAY\n";

constexpr ToolAction instrumentActions[] = {
    {"new", runInstrumentNew},
    {"menu", runInstrumentMenu},
    {"list", runInstrumentList},
};

constexpr ToolCommand instrumentCommand{"instrument", usageText, instrumentActions};

}  // namespace

// These are views, not copies; they stay valid because the table and the text behind them have
// static storage.
const std::span<const InstrumentKind> instrumentKinds = kindRows;
const std::string_view instrumentUsage = usageText;

int runInstrumentCommand(ToolArgs& args) {
    return runToolCommand(instrumentCommand, args);
}

// The whole text against ^([A-Ga-g])([sS#]?)([0-7])[vV]([1-9][0-9]*)$, matched by hand: a regex
// engine recurses per digit and a long argument would overflow the stack.
std::optional<std::string> parseNoteFileName(std::string_view text) {
    // `at` is the next unread character, and each step checks the end before reading. For "f#4v2"
    // the steps yield F, sharp, octave 4, the v, and layer "2", which are joined as "Fs4V2".
    std::size_t at = 0;
    if (at == text.size()) return std::nullopt;
    char letter = text[at++];
    if (letter >= 'a' && letter <= 'g') letter = char(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'G') return std::nullopt;
    const bool sharp = at < text.size() && (text[at] == 's' || text[at] == 'S' || text[at] == '#');
    if (sharp) ++at;
    if (at == text.size() || text[at] < '0' || text[at] > '7') return std::nullopt;
    const char octave = text[at++];
    if (at == text.size() || (text[at] != 'v' && text[at] != 'V')) return std::nullopt;
    ++at;
    // The layer is everything left over, so "C4V2.wav" fails and the extension must be removed
    // beforehand. Refusing a leading zero gives each layer one spelling: "C4V02" is no alias of
    // "C4V2". The digits stay text, so nothing overflows here, but whoever converts them must
    // handle long numbers.
    const std::string_view layer = text.substr(at);
    if (layer.empty() || layer[0] == '0') return std::nullopt;
    for (char c : layer) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    // E sharp and B sharp fit the pattern but are refused, so "Es4V1" gives no result; those
    // pitches are written as F and C.
    if (sharp && (letter == 'E' || letter == 'B')) return std::nullopt;
    std::string key(1, letter);
    if (sharp) key += 's';
    key += octave;
    key += 'V';
    key += layer;
    return key;
}

std::optional<std::string> parseRootNote(std::string_view text) {
    // A dummy layer lets the full parser do the work, and its two characters are cut off again:
    // "fs3" becomes "fs3V1", then "Fs3V1", then "Fs3". Text that already has a layer fails, since
    // "C4V2V1" has a non-digit in its layer.
    std::optional<std::string> key = parseNoteFileName(std::string(text) + "V1");
    if (key) key->resize(key->size() - 2);
    return key;
}

// Works on its own copy, so the caller's options keep their asset folders.
GameFileOptions archivesOnly(GameFileOptions options) {
    options.assetFolders.clear();
    return options;
}

std::string gameDataError(const GameFiles& files) {
    // An empty error means no mount has failed, so the path itself is taken to be what was not
    // found.
    return files.error.empty() ? "not in the game data" : files.error;
}

std::string modTypeName(std::string_view name) {
    return "Trundel_EntityPacks_Mods_" + std::string(name);
}

namespace {

// Plain range tests do not depend on the locale and, unlike isalpha, are well defined for negative
// char values.
bool isAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

// Stricter than isValidTypeName: "808Kick" fails for its leading digit and "My_Kick" for its
// underscore, though both would pass as type names.
bool isValidInstrumentName(std::string_view text) {
    if (text.empty() || !isAsciiLetter(text[0])) return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return isAsciiLetter(c) || isAsciiDigit(c); });
}

bool isValidMenuText(std::string_view text) {
    if (text.empty()) return false;
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would count
    // as control bytes, so UTF-8 labels would be refused.
    return std::none_of(text.begin(), text.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\'; });
}

bool isValidTypeName(std::string_view text) {
    if (text.empty()) return false;
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return isAsciiLetter(c) || isAsciiDigit(c) || c == '_'; });
}
