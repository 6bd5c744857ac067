// Well-formed starting inputs for the image fuzz targets, made with the
// content tools' encoders: random bytes alone rarely pass a header.
#pragma once

#include <string>
#include <vector>

namespace image_fuzz {

// kind: "ge", "pgd", "dib" or "lz". Empty when any encoder failed (the
// reason goes to standard error): a corpus is whole or there is none.
std::vector<std::string> seeds(const std::string& kind);

}  // namespace image_fuzz
