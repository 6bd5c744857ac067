// Files of an assembled program put where the engine keeps them once loaded,
// for in-process tests that skip the archives.
#pragma once

#include <cstring>
#include <string>

#include "format/scramble.h"
#include "context.h"
#include "data/data.h"
#include "kiv.h"

namespace rovel_test {

// A table file (scrambled tables are unscrambled, as the loader does) or the
// script, in memory from the platform's allocator.
inline void put_game_file(const std::string& bytes, rovel::Table* table, bool is_table) {
  rovel::free_table(table);
  table->data = static_cast<uint8_t*>(KivMemoryAlloc(static_cast<int>(bytes.size()), 0));
  table->size = static_cast<uint32_t>(bytes.size());
  std::memcpy(table->data, bytes.data(), bytes.size());
  if (is_table && table->size >= 16 && table->data[0] == '$')
    rovel::format::descramble(table->data + 16, table->size - 16);
}

// Script.src and the four tables.
inline void put_game_files(rovel::EngineContext& c, const std::string& script, const std::string& files,
                           const std::string& texts, const std::string& mem, const std::string& points) {
  put_game_file(script, &c.script.code, false);
  put_game_file(files, &c.data.files, true);
  put_game_file(texts, &c.data.texts, true);
  put_game_file(mem, &c.data.memory, true);
  put_game_file(points, &c.data.points, true);
}

}  // namespace rovel_test
