// What the shell needs of audio so far: the script table an independent sequencer object keeps,
// which the collector must see through the object.
#pragma once

class gmTableObject;
class gmUserObject;

class AudioService {
public:
    virtual ~AudioService() = default;
    // The table kept by the sequencer behind a __qb_independent_sequencer object, or null.
    virtual gmTableObject* independentSequencerTable(const gmUserObject* object) = 0;
};
