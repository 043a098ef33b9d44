// What the save folder holds when the start-up screens end: the progress file, the table of
// contents of the player's levels and, when the scripts load one, the patch file, read at once.
#pragma once

class gmMachine;
struct DataContext;

enum SaveDataResult : int {
    SAVEDATARESULT_NOSAVE = 0,
    SAVEDATARESULT_NEWSAVE = 1,
    SAVEDATARESULT_NOTOC = 2,
    SAVEDATARESULT_OK = 3,
    SAVEDATARESULT_OK_TOCXML = 4,
    SAVEDATARESULT_NOPATCHFILE = 5,
};

// The global SPLASHSCREEN_FinalizeSplashScreenAndGetResults, reading the context's save folder.
void bindBootSaveLoad(gmMachine* machine, DataContext* context);
