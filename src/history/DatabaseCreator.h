#pragma once
// Creates a new, empty history database. The program itself never creates
// its database; the tool tracewood-initdb and the tests do.
#include <string>

namespace tw {

struct DatabaseLayout {
    // Without the `mark` column and without "Lists/": the older table that
    // the program upgrades when it opens it.
    bool legacy = false;
};

// Creates DIR/TRACEWOOD.GDB with its table and indexes, and the folders
// "Queue/" and "Lists/" (only "Queue/" for a legacy layout). Refuses to
// overwrite an existing database. Throws std::runtime_error with the reason.
void CreateHistoryDatabase(const std::string& directory, const DatabaseLayout& layout = {});

}  // namespace tw
