// Member search inside an open .pac archive.
#pragma once

#include <string>

#include "kiv.h"

namespace kiv {

// Looks `member` (a file name without folders, upper-cased) up in the
// archive open on `fd`. On a match the descriptor is moved to the member's
// data and `range` says where it lies. The archive is never trusted: an
// index, entry or member that does not lie inside the file is "not found".
bool pac_find(int fd, const std::string& member, KivFileRange* range);

}  // namespace kiv
