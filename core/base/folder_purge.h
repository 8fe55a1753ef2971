#pragma once
// Emptying a temporary folder without ever leaving it: links are removed as links, never followed.
#include <QString>

namespace brelvik {

struct PurgeCounts {
    int removed = 0;  // entries removed, those inside removed folders included
    int skipped = 0;  // entries that could not be removed and were left in place
};

// Removes every entry inside `dir`: sub-folders with all they hold, files, links (the link itself,
// not what it points to). An entry that cannot be removed is skipped. A missing folder is left
// alone. Throws std::runtime_error when `dir` exists but cannot be opened as a real folder (for
// instance when it is itself a link).
PurgeCounts purge_folder_contents(const QString& dir);

}  // namespace brelvik
