// Tracewood: a searchable history of the pages in a caching proxy's cache.
// The program reads no arguments of its own.
#include "app/RunProgram.h"

int main(int argc, char** argv) { return tw::RunProgram(argc, argv); }
