// libtracewood-window.so: the whole program but its first steps, loaded by
// the small program `tracewood` (main.cpp), whose one entry it exports.
#include "app/RunProgram.h"

extern "C" __attribute__((visibility("default"))) int tw_run_window(int argc, char** argv, void (*waitForFonts)())
{
    return tw::RunProgram(argc, argv, waitForFonts);
}
