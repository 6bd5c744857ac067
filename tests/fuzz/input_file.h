// What the fuzz targets that run engine code answer for the platform's
// memory and file calls: memory from the C heap, and one file, whatever name
// is asked for, holding the bytes the target puts in `input_file()`.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kiv.h"

namespace fuzz_input {

inline std::string& input_file() {
  static std::string file;
  return file;
}
inline size_t& read_position() {
  static size_t at = 0;
  return at;
}

inline void* memory_alloc(int size, uint32_t flags) {
  if (size < 0) return nullptr;
  return flags & 1 ? std::calloc(1, static_cast<size_t>(size) + 1)
                   : std::malloc(static_cast<size_t>(size) + 1);
}
inline void memory_free(const void* p) { std::free(const_cast<void*>(p)); }

inline int file_create(const char*, KivFileRange* range) {
  read_position() = 0;
  range->start = 0;
  range->size = static_cast<uint32_t>(input_file().size());
  range->end = range->size;
  return 3;
}
inline int file_read(int, void* out, uint32_t size) {
  const std::string& file = input_file();
  const size_t n = std::min<size_t>(size, file.size() - read_position());
  std::memcpy(out, file.data() + read_position(), n);
  read_position() += n;
  return static_cast<int>(n);
}
inline int file_close(int) { return 1; }

// Binds the calls above.
inline void bind_memory_and_file() {
  kiv_binding::KivMemoryAlloc = memory_alloc;
  kiv_binding::KivMemoryFree = memory_free;
  kiv_binding::KivFileCreate = file_create;
  kiv_binding::KivFileRead = file_read;
  kiv_binding::KivFileClose = file_close;
}

}  // namespace fuzz_input
