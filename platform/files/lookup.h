// The file lookup as a plain function, for code that searches a folder list
// of its own (tools that check what the runtime would open).
#pragma once

#include <string>
#include <vector>

#include "kiv.h"

namespace kiv {

// Opens `name` for reading exactly as KivFileCreate does, searching
// `folders` (Linux paths) in order, each as a loose file and then as a
// member of the archive named after the folder. Relative folders are taken
// from the working directory, and the program folder is not added: list it
// when it should be searched. An absolute name searches only its own folder.
// Returns the descriptor, positioned at range->start (close it), or -1 with
// the range zeroed.
int files_find(const std::vector<std::string>& folders, const char* name, KivFileRange* range);

}  // namespace kiv
