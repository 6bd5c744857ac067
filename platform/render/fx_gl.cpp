// The raster grid of the OpenGL device.
#include "render/fx_gl.h"

#include <epoxy/gl.h>

#include <cstdint>
#include <cstdio>

namespace kiv {
namespace {

constexpr const char kGridVertex[] = R"(#version 330 core
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 uv;
out vec2 v_uv;
void main() {
  v_uv = uv;
  gl_Position = vec4(position, 0.0, 1.0);
}
)";

constexpr const char kGridFragment[] = R"(#version 330 core
in vec2 v_uv;
uniform sampler2D picture;
out vec4 fragment;
void main() { fragment = texture(picture, v_uv); }
)";

}  // namespace

// Derives the grid size from the screen size, links the program, then builds the fixed index
// buffer and sizes the per-frame vertex buffer and CPU arrays. Must run before draw, with the
// context current.
bool RasterGrid::create(int screen_width, int screen_height) {
  screen_width_ = screen_width;
  screen_height_ = screen_height;
  columns_ = raster_grid_columns(screen_width);
  rows_ = raster_grid_rows(screen_height);
  program_ = gl_link_program(kGridVertex, kGridFragment);
  if (!program_) {
    std::fprintf(stderr, "Load Effect Error : RASTER\n");
    return false;
  }
  glUseProgram(program_);
  // The sampler reads texture unit 0, the unit draw activates before binding the picture.
  glUniform1i(glGetUniformLocation(program_, "picture"), 0);
  glUseProgram(0);
  // Two triangles a cell; the indices never change.
  std::vector<uint32_t> indices;
  // For a 640x480 screen the grid is 42x32 vertices, so this reserves 41*31*6 = 7626 indices.
  indices.reserve(static_cast<size_t>(columns_ - 1) * (rows_ - 1) * 6);
  for (int i = 0; i + 1 < rows_; ++i) {
    for (int j = 0; j + 1 < columns_; ++j) {
      // a is the cell's upper-left vertex, b its right neighbour, c the vertex below a, d the one
      // below b.
      const uint32_t a = static_cast<uint32_t>(i * columns_ + j), b = a + 1,
                     c = a + static_cast<uint32_t>(columns_), d = c + 1;
      indices.insert(indices.end(), {a, b, c, b, d, c});
    }
  }
  index_count_ = static_cast<int>(indices.size());
  glGenVertexArrays(1, &vao_);
  glGenBuffers(1, &vbo_);
  glGenBuffers(1, &ibo_);
  glBindVertexArray(vao_);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  // Only allocates room for x, y, u, v per vertex; draw fills it every frame.
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(sizeof(float) * 4 * columns_ * rows_), nullptr,
               GL_STREAM_DRAW);
  // Interleaved stride of four floats, with locations matching the vertex shader's position and
  // uv.
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), nullptr);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float),
                        reinterpret_cast<void*>(2 * sizeof(float)));
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(1);
  // The element buffer binding is recorded in the vertex array, so binding vao_ in draw brings it
  // back.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(sizeof(uint32_t) * indices.size()),
               indices.data(), GL_STATIC_DRAW);
  glBindVertexArray(0);
  positions_.resize(static_cast<size_t>(columns_) * rows_ * 2);
  vertices_.resize(static_cast<size_t>(columns_) * rows_ * 4);
  return true;
}

void RasterGrid::destroy() {
  if (program_) glDeleteProgram(program_);
  if (vbo_) glDeleteBuffers(1, &vbo_);
  if (ibo_) glDeleteBuffers(1, &ibo_);
  if (vao_) glDeleteVertexArrays(1, &vao_);
  // Zeroing the handles makes a second destroy a no-op.
  program_ = vao_ = vbo_ = ibo_ = 0;
}

// The grid covers the screen area of the square target: its -1..+1 maps to
// that area, and the texture coordinates are the undisplaced positions.
void RasterGrid::draw(unsigned texture, int side, const RasterWave& wave) {
  // Draws nothing until create has succeeded.
  if (!program_ || side <= 0) return;
  raster_grid_positions(columns_, rows_, wave, positions_.data());
  const float s = static_cast<float>(side), sw = static_cast<float>(screen_width_),
              sh = static_cast<float>(screen_height_);
  // With side 640 and a 640x480 screen, left is 0 and bottom is 640-80-480 = 80, since texture
  // rows start at the bottom.
  const float left = static_cast<float>((side - screen_width_) >> 1);
  const float bottom = s - static_cast<float>((side - screen_height_) >> 1) - sh;
  // Under that example, to_y maps -1 to 80/640 and +1 to 560/640.
  const auto to_x = [&](float x) { return (left + (x + 1) * 0.5f * sw) / s; };
  const auto to_y = [&](float y) { return (bottom + (y + 1) * 0.5f * sh) / s; };
  for (int i = 0; i < rows_; ++i) {
    for (int j = 0; j < columns_; ++j) {
      const size_t m = static_cast<size_t>(i) * columns_ + j;
      const float bx = 2.0f * j / static_cast<float>(columns_ - 1) - 1;
      // Row 0 is the top of the screen, so by runs from +1 down to -1.
      const float by = 1 - 2.0f * i / static_cast<float>(rows_ - 1);
      // The displaced point is taken back to -1..+1 over the whole side x side target.
      vertices_[m * 4] = to_x(positions_[m * 2]) * 2 - 1;
      vertices_[m * 4 + 1] = to_y(positions_[m * 2 + 1]) * 2 - 1;
      vertices_[m * 4 + 2] = to_x(bx);
      vertices_[m * 4 + 3] = to_y(by);
    }
  }
  glUseProgram(program_);
  // Unbinding the sampler lets the target's own nearest filtering apply instead of the last
  // sprite's sampler.
  glBindSampler(0, 0);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  glBindVertexArray(vao_);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(sizeof(float) * vertices_.size()), vertices_.data(),
               GL_STREAM_DRAW);
  glDrawElements(GL_TRIANGLES, index_count_, GL_UNSIGNED_INT, nullptr);
}

}  // namespace kiv
