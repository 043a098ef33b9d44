// Plain files for scripts: the FILE type (open, write, read all, close) and the FILE_* and
// FILEHELPER_* globals. Every path is confined to its file area, and scripts may read but never
// create or overwrite ".gm" and ".znarc" files.
#pragma once

#include <cstdio>
#include <string_view>

class gmMachine;
struct DataContext;
struct FileAreas;

// The host record behind a FILE object; the object owns it and the collector closes it. It opens
// inside the file areas of the context that made it.
struct NativeFile {
    int area = 1;
    const FileAreas* areas = nullptr;
    std::FILE* file = nullptr;

    bool open(std::string_view path, const char* mode);
    void close();
};

// The FILE type of this machine, created on first use. Kept on the host side: the script global
// __qb_nativeFileType only mirrors it, so a script cannot pass a foreign object off as a file.
int nativeFileTypeId(gmMachine* machine);
bool fileExistsInArea(const FileAreas& areas, int area, std::string_view path);

// FILE, FILE_IsExists and the FILEHELPER_* functions, confined to the context's file areas.
void bindScriptFileFunctions(gmMachine* machine, DataContext* context);
// The FILEHELPER_AREA_* constants.
void bindFileAreaConstants(gmMachine* machine);
