// Sounds that belong to an entity or a process: each owned voice is listed on its owner under
// _hostOwnedVoices and follows the owner's global volume step by step; sounds played through a mixer
// channel take their level, pan and length from the channel's record and are scaled by the entity's
// audibility, which fades with the number of screens between it and the player.
#pragma once

#include <cstdint>
#include <string>

class GameAudio;
class gmMachine;
class gmTableObject;

// The behaviour's Entity, else its Process, else the behaviour; null for null.
gmTableObject* soundOwnerOf(gmMachine* machine, gmTableObject* table);
// The owner's global volume, 1 when it has none.
float ownerGlobalVolume(gmMachine* machine, gmTableObject* owner);

// The per-step pass: re-levels the owner's voices to its global volume and drops the entries of
// voices that ended, by moving the last entry into their place.
void applyEntityVoiceVolumes(GameAudio& audio, gmMachine* machine, gmTableObject* table);

// Starts a voice of the owner and lists it (also when nothing started, with id 0).
std::int32_t playOwnedVoice(GameAudio& audio, gmMachine* machine, gmTableObject* owner,
                            const std::string& path, std::int32_t note, float ownVolume, float pan,
                            double lengthMs);

// The mixer id of a table's entity: its _hostMixerID, made from its type name once; 1000000 for a
// table without an entity.
std::int32_t mixerIdOf(gmMachine* machine, gmTableObject* table);

// How loud the behaviour's entity should be, 0 to 1, given the screen the player is on.
float entityAudibility(gmMachine* machine, gmTableObject* behavior);

struct MixerPlayback {
    std::string path;
    std::int32_t note = 96;
    std::int32_t channel = 0;
    bool muted = false;
    float volume = 1.0f;
    float audibility = -1.0f;  // below 0: asked of the table's getAudibilityPerc
};
// Plays through the channel's record of the table's mixer id; 0 when inaudible or without owner.
std::int32_t playWithMixer(GameAudio& audio, gmMachine* machine, gmTableObject* table,
                           const MixerPlayback& play);
