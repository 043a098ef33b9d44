/*
 * Publishes constants to scripts as plain entries in the machine's globals table. Two constant
 * arrays hold the fixed names, and setConstants turns each row into a script value of the row's
 * type and stores it. The note names are not listed but computed from pitch and octave. The basic
 * and host sets have no name in common, so the two setters may run in either order.
 */
#include "app/script/script_constants.h"

#include <string>

#include "script/machine.h"

namespace {

// A flat record instead of a union: type says which one of the three value fields counts, and the
// others hold zero or null. The helper functions below keep type and field in step, so rows are
// best built through them.
struct ScriptConstant {
    const char* name;
    // Selects the branch in setConstants, where a type that is neither GM_INT nor GM_FLOAT is
    // treated as a string.
    int type;  // GM_INT, GM_FLOAT or GM_STRING
    int intValue;
    float floatValue;
    // Must be set for a GM_STRING row, because setConstants passes it straight to the string
    // allocation; null in the numeric rows.
    const char* text;
};

// Being constexpr, these helpers let both arrays be built at compile time, with no start-up code
// and no dependence on initialisation order.
constexpr ScriptConstant intConstant(const char* a_name, int a_value) {
    return {a_name, GM_INT, a_value, 0.0f, nullptr};
}
constexpr ScriptConstant floatConstant(const char* a_name, float a_value) {
    return {a_name, GM_FLOAT, 0, a_value, nullptr};
}
constexpr ScriptConstant stringConstant(const char* a_name, const char* a_text) {
    return {a_name, GM_STRING, 0, 0.0f, a_text};
}

// true and false are ordinary ints here, 1 and 0, so hostTypeName reports them as int.
constexpr ScriptConstant kBasicConstants[] = {
    intConstant("true", 1),
    intConstant("false", 0),
    intConstant("OSID_Zol", 1),
    intConstant("OSID_Hox", 2),
    intConstant("OSID_WIN32", 3),
    intConstant("OSID_Zeb", 4),
    intConstant("OSID_KELUTV", 5),
    intConstant("OSID_OSX", 6),
    intConstant("TARGETID_RETAIL", 1),
    intConstant("ELanguageCode_JAPANESE", 0),
};

// Related values are separate literals, so a change to one has to be carried to the others by
// hand. PX2SW equals SW / 15 (0.61 / 15 = 0.0406667), and VIDEO_ALLSURFACES is 1 + 2 + 4. The
// named collision categories are single bits from 1 to 16384 and add up to 32767;
// ALL_COLLISION_CATEGORIES is 65535, which also sets bit 32768. A new category needs a free bit.
// NULL is the int 0, not the script null. TEXTALIGN_RIGHT is 1 and TEXTALIGN_CENTER 2, so the
// values do not run left to right.
constexpr ScriptConstant kHostConstants[] = {
    intConstant("PANEL_FRONT", 0),
    intConstant("PANEL_BACK", 1),
    intConstant("TEXTCUTOFF_ELLIPSES", 65536),
    intConstant("PHYSICSTYPE_MULTIBODY", 0),
    intConstant("TEXTCUTOFF_SCROLL", 131072),
    intConstant("ENTITYTYPE_UNDEFINED", 0),
    intConstant("AUDIO_TIMESTRETCH_STYLE", 1),
    intConstant("SOUNDEFFECTTYPE_TIMESTRETCH", 65536),
    intConstant("FILTER_CUTOFF", 0),
    intConstant("TIMESTRETCH_SOURCE_BPM", 0),
    intConstant("TIMESTRETCH_PITCH_SEMITONE_OFFSET", 1),
    intConstant("TIMESTRETCH_PLAYBACK_STYLE_NORMAL", 0),
    intConstant("TIMESTRETCH_PLAYBACK_STYLE_TRACKER", 1),
    intConstant("RENDERBUFFERMODE_NORMAL", 0),
    intConstant("RENDERBUFFERMODE_RENDERTOTEXTURE", 1),
    intConstant("VIDEO_COLOURSURFACE", 1),
    intConstant("VIDEO_DEPTHSURFACE", 2),
    intConstant("VIDEO_STENCILSURFACE", 4),
    intConstant("VIDEO_ALLSURFACES", 7),
    intConstant("VIDEO_COLOURSURFACEBLEND", 9),
    intConstant("NULL", 0),
    intConstant("VERSION_MAJOR", 0),
    intConstant("VERSION_MINOR", 1785),
    intConstant("VERSION_SEQUENTIAL", 483),
    intConstant("DEBUG_KEYS_ON", 0),
    intConstant("GROUND_HIGHLIGHT_STENCIL_VALUE", 100),
    intConstant("GROUND_ENTITY_DESCRIPTION", 1),
    intConstant("GAMEBOY_EFFECTID", 0),
    intConstant("GROUND_OUTLINES_EFFECTID", 1),
    intConstant("NUM_EFFECTS", 2),
    intConstant("MIXER_AUTO_ID_START", 1000000),
    intConstant("MIXER_BASS_ID_START", 1000),
    intConstant("MIXER_KICK_ID_START", 2000),
    intConstant("MIXER_SNARE_ID_START", 3000),
    intConstant("MIXER_PERCUSSION_ID_START", 4000),
    intConstant("MIXER_SHORT_MELODY_ID_START", 5000),
    intConstant("MIXER_LONG_MELODY_ID_START", 6000),
    intConstant("MIXER_TEXTURAL_ID_START", 7000),
    intConstant("MIXER_CHORD_ID_START", 8000),
    intConstant("FILEHELPER_AREA_SAVEDATA", 0),
    intConstant("FILEHELPER_AREA_GAMEDATA", 1),
    intConstant("FILEHELPER_AREA_HOST", 2),
    intConstant("FILEHELPER_AREA_NULL", 3),
    intConstant("VIDEOPARAMS_DISABLE", 0),
    intConstant("VIDEOPARAMS_KEEP", 1),
    intConstant("VIDEOPARAMS_ZERO", 2),
    intConstant("VIDEOPARAMS_REPLACE", 3),
    intConstant("VIDEOPARAMS_INCR", 4),
    intConstant("VIDEOPARAMS_DECR", 5),
    intConstant("VIDEOPARAMS_INVERT", 6),
    intConstant("VIDEOPARAMS_NEVER", 7),
    intConstant("VIDEOPARAMS_LESS", 8),
    intConstant("VIDEOPARAMS_LEQUAL", 9),
    intConstant("VIDEOPARAMS_GREATER", 10),
    intConstant("VIDEOPARAMS_GEQUAL", 11),
    intConstant("VIDEOPARAMS_EQUAL", 12),
    intConstant("VIDEOPARAMS_NOTEQUAL", 13),
    intConstant("VIDEOPARAMS_ALWAYS", 14),
    stringConstant("VERSION_TIMESTAMP", "15:10:01.95 Wed 10/22/2014"),
    floatConstant("SW", 0.61f),
    floatConstant("PX2SW", 0.040666666f),
    floatConstant("BASE_MS_PER_STEP", 62.5f),
    floatConstant("LINE_THICKNESS", 0.07f),
    floatConstant("GROUND_FILL_SHADE", 0.0f),
    floatConstant("GROUND_OUTLINE_SHADE", 0.27f),
    floatConstant("GROUND_DECOR_THICKNESS", 0.13f),
    floatConstant("GROUND_DECOR_TOP_SPACING_FACTOR", 0.37f),
    floatConstant("GROUND_DECOR_SHADE", 0.9f),
    floatConstant("PI", 3.1415927f),
    floatConstant("TWOPI", 6.2831855f),
    floatConstant("PIBYTWO", 1.5707964f),
    floatConstant("VIBE_Z", -60.0f),
    floatConstant("BGENTITY_Z", -30.0f),
    floatConstant("NOTE_GOT_Z", -40.0f),
    floatConstant("BG_Z", -50.0f),
    floatConstant("NOTE_KICKER_Z", -16.0f),
    floatConstant("BOIDS_BACK_Z", -10.0f),
    floatConstant("PLAYER_MODE_NOTE_Z", -20.0f),
    floatConstant("WIZARD_MODE_NOTE_Z", -7.0f),
    floatConstant("GROUND_Z", -10.0f),
    floatConstant("FIREGROUND_Z", -13.0f),
    floatConstant("UI_Z", 30.0f),
    floatConstant("GROUND_OUT_FILL_Z", -2.0f),
    floatConstant("BOIDS_FRONT_Z", -10.0f),
    floatConstant("ENTITY_Z", 0.0f),
    floatConstant("PLAYER_Z", -17.8f),
    floatConstant("FRONT_Z", 20.0f),
    floatConstant("ZINCER", 0.03f),
    intConstant("NORMAL_GROUNDSTYLEID", 0),
    intConstant("NOCLIMB_GROUNDSTYLEID", 1),
    intConstant("FIRE_GROUNDSTYLEID", 2),
    intConstant("DANGER_GROUNDSTYLEID", 3),
    intConstant("ICE_GROUNDSTYLEID", 4),
    intConstant("MUD_GROUNDSTYLEID", 5),
    intConstant("BOUNCY_GROUNDSTYLEID", 6),
    intConstant("TEXTALIGN_LEFT", 0),
    intConstant("TEXTALIGN_CENTER", 2),
    intConstant("TEXTALIGN_RIGHT", 1),
    intConstant("SELECTED_ENTITY_DESCRIPTION", 2),
    floatConstant("BACK_CONVERSION", 0.01f),
    floatConstant("BASE_GROUND_FRICTION", 0.3f),
    intConstant("STEP_OFF", 0),
    intConstant("STEP_ON", 1),
    intConstant("STEP_SUSTAIN", 2),
    intConstant("SIXTEENTH_NOTE", 1),
    intConstant("EIGHTH_NOTE", 2),
    intConstant("QUARTER_NOTE", 3),
    intConstant("HALF_NOTE", 4),
    intConstant("WHOLE_NOTE", 5),
    intConstant("INVALID_VOICEID", 0),
    intConstant("GROUND_COLLISION_CATEGORY", 1),
    intConstant("CREATURE_COLLISION_CATEGORY", 2),
    intConstant("PLAYER_COLLISION_CATEGORY", 4),
    intConstant("DANGER_COLLISION_CATEGORY", 8),
    intConstant("INTERACTIVE_COLLISION_CATEGORY", 16),
    intConstant("VISUAL_COLLISION_CATEGORY", 32),
    intConstant("BOULDER_COLLISION_CATEGORY", 64),
    intConstant("NOTE_COLLISION_CATEGORY", 128),
    intConstant("STRUCTURE_COLLISION_CATEGORY", 256),
    intConstant("PLAYERSENSOR_COLLISION_CATEGORY", 512),
    intConstant("SCREENWALL_COLLISION_CATEGORY", 1024),
    intConstant("LINE_COLLISION_CATEGORY", 2048),
    intConstant("BULLET_COLLISION_CATEGORY", 4096),
    intConstant("PLAYERPLUSPLAYER_COLLISION_CATEGORY", 8192),
    intConstant("MOVING_ENTITY_COLLISION_CATEGORY", 16384),
    intConstant("ALL_COLLISION_CATEGORIES", 65535),
    intConstant("PHYSICSSHAPETYPE_CIRCLE", 0),
    intConstant("PHYSICSSHAPETYPE_POLYGON", 1),
    intConstant("PHYSICSJOINTTYPE_PIN", 9),
    intConstant("PHYSICSJOINTTYPE_REVOLUTE", 1),
    intConstant("PHYSICSJOINTTYPE_DISTANCE", 3),
    intConstant("PHYSICSJOINTTYPE_RELATIVE", 10),
    intConstant("SHAPETYPE_LINES", 1),
    intConstant("SHAPETYPE_LINESTRIP", 258),
    intConstant("SHAPETYPE_LINELOOP", 259),
    intConstant("SHAPETYPE_TRIANGLES", 4),
    intConstant("SHAPETYPE_TRIANGLESTRIP", 5),
    intConstant("SHAPETYPE_TRIANGLEFAN", 6),
    intConstant("SHAPETYPE_QUADS", 7),
};

// The index is the number of semitones above C and goes straight into the note number, so the
// order is fixed. An s marks the sharp: Fs stands at 6, between F at 5 and G at 7.
constexpr const char* kPitchNames[] = {"C", "Cs", "D", "Ds", "E", "F", "Fs", "G", "Gs", "A", "As", "B"};
// Octaves run from 0 to 7, giving names from C0 to B7. Changing this also moves BASE_NOTE.
constexpr int kOctaves = 8;

template <size_t N>
void setConstants(gmMachine* a_machine, const ScriptConstant (&a_rows)[N]) {
    gmTableObject* globals = a_machine->getGlobals();
    // A string constant is a new object that no table refers to until it is stored, so collection
    // is held off until the loop is done.
    gmCollectionGuard hold(a_machine);
    for (const ScriptConstant& row : a_rows) {
        gmVariable value;
        // The last branch takes whatever is neither int nor float, so another kind of constant
        // needs a branch of its own before it.
        if (row.type == GM_INT)
            value = gmVariable::makeInt(row.intValue);
        else if (row.type == GM_FLOAT)
            value = gmVariable::makeFloat(row.floatValue);
        else
            value = gmVariable(a_machine->allocStringObject(row.text));
        // If a name appeared in two rows, the later row would decide the value.
        globals->setByString(a_machine, row.name, value);
    }
}

}  // namespace

void setBasicConstants(gmMachine* a_machine) {
    setConstants(a_machine, kBasicConstants);
    gmTableObject* globals = a_machine->getGlobals();
    // 8 * 12 = 96, one past the highest note, B7 at 95, so it equals none of the named notes.
    globals->setByString(a_machine, "BASE_NOTE", gmVariable::makeInt(kOctaves * 12));
    // Notes are numbered without gaps from C0 = 0, twelve to an octave.
    for (int octave = 0; octave < kOctaves; ++octave) {
        for (int pitch = 0; pitch < 12; ++pitch) {
            const std::string name = kPitchNames[pitch] + std::to_string(octave);
            // For Fs3 the octave is 3 and the pitch 6, so the stored value is 3 * 12 + 6 = 42.
            globals->setByString(a_machine, name.c_str(), gmVariable::makeInt(octave * 12 + pitch));
        }
    }
}

// Adds nothing computed: each host constant is a row of the array, so a new one needs only a row.
void setHostConstants(gmMachine* a_machine) {
    setConstants(a_machine, kHostConstants);
}
