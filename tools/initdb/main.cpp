// tracewood-initdb [--legacy] DIR: creates a new, empty history database
// DIR/TRACEWOOD.GDB with the folders Queue/ and Lists/.
#include "history/DatabaseCreator.h"
#include "platform/CodePage.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

int main(int argc, char** argv)
{
    tw::DatabaseLayout layout;
    std::string dir;
    // --legacy may appear anywhere, and the first argument not starting with '-' becomes DIR.
    // Anything else, such as a second directory or an unknown option, empties dir and stops the
    // loop, so the usage line follows.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--legacy") == 0)
            layout.legacy = true;
        else if (dir.empty() && argv[i][0] != '-')
            dir = argv[i];
        else
            dir.clear(), i = argc;
    }
    if (dir.empty()) {
        std::fprintf(stderr, "usage: tracewood-initdb [--legacy] DIR\n");
        return 1;
    }
    try {
        // The directory reaches the library in the code page, while the success line prints it as
        // typed.
        tw::CreateHistoryDatabase(tw::CodePage::current().fromUtf8(dir), layout);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tracewood-initdb: %s\n", tw::CodePage::current().toUtf8(e.what()).c_str());
        return 2;
    }
    std::printf("created %s/TRACEWOOD.GDB\n", dir.c_str());
    return 0;
}
