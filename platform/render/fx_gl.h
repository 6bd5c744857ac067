// The raster wave on the OpenGL device: a grid over the screen area whose
// vertices are displaced on the CPU every frame, textured with a picture of
// the screen (or of one sprite) and drawn over the screen.
#pragma once

#include <vector>

#include "render/fx.h"

namespace kiv {

// A program of the two shaders, with the context current; 0 (the compiler's
// complaint on stderr) when either does not build or they do not link.
unsigned gl_link_program(const char* vertex, const char* fragment);

class RasterGrid {
 public:
  // With the context current; false when the program cannot be built.
  bool create(int screen_width, int screen_height);
  void destroy();
  // Draws the screen area of `texture` (a side x side target holding the
  // screen centred, as the screen target does) displaced by the wave into
  // the bound framebuffer, with the blending as it is set. Leaves its own
  // program, vertex array and buffer bound.
  void draw(unsigned texture, int side, const RasterWave& wave);

 private:
  int screen_width_ = 0, screen_height_ = 0;
  int columns_ = 0, rows_ = 0;
  unsigned program_ = 0, vao_ = 0, vbo_ = 0, ibo_ = 0;
  int index_count_ = 0;
  std::vector<float> positions_;
  std::vector<float> vertices_;
};

}  // namespace kiv
