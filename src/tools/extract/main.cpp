/*
 * Passes the command line to extractorMain and returns its exit status.
 */
#include "tools/extract/extractor.h"

int main(int argc, char** argv) {
    return extractorMain(argc, argv);
}
