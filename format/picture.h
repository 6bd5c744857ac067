// Pictures painted from a small recipe, for content made without a paint
// program and for test and benchmark images.
//
// A recipe is text, one command a line ('#' starts a comment); colours are
// 0xAARRGGBB, coordinates pixels from the top left:
//   size W H                         first: the picture's size (starts transparent)
//   fill COLOUR
//   gradient x|y FROM TO [X Y W H]   linear ramp across the area (default: all)
//   rect X Y W H COLOUR              a filled rectangle
//   circle CX CY R COLOUR            a filled disc
//   text X Y SCALE COLOUR TEXT...    5x7 capitals, digits and . , : ! ? - /
//   noise AMOUNT SEED                adds -AMOUNT..AMOUNT to each colour channel
// Shapes replace the pixels they cover (alpha included).
#pragma once

#include <string>

#include "format/image.h"

namespace rovel::format {

bool paint_recipe(const std::string& recipe, Picture* out, std::string* error);

// A 'photo-like' picture: gradients, shapes, noise and text, opaque.
Picture sample_photo(int width, int height);

}  // namespace rovel::format
