// The program from its command line to the end of start-up: mounting, the script machine and its
// host API, the library scripts and the main script's boot table. Returns the exit status, having
// released what it created in reverse order of creation.
#pragma once

int runGamehost(int argc, const char* const* argv);
