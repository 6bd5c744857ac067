// Writes game folders for tests with the project's own format writers.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "format/pac.h"
#include "format/tables.h"

namespace rovel_test {

// The stream is a temporary that closes at the end of the statement; a failed write is not
// reported.
inline void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Lowest byte first: 0x51A7E001 becomes the bytes 01 E0 A7 51.
inline std::string le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
  return s;
}

// Script.src: "Sv20", identity, start offset, code words.
inline std::string script_bytes(uint32_t identity, const std::vector<uint32_t>& code = {}) {
  // The start offset 12 is the header's own length (4 magic, 4 identity, 4 offset), so code words
  // begin right after it.
  std::string s = "Sv20" + le32(identity) + le32(12);
  for (uint32_t w : code) s += le32(w);
  return s;
}

// The defaults hold three file names, two texts, three memory words and two labels, all scrambled.
struct GameTables {
  std::vector<std::string> files{"BG01", "CHAR_A", "SE_CLICK"};
  std::vector<rovel::format::TextEntry> texts{{0, "はじめまして。"}, {1, "name"}};
  std::vector<uint32_t> memory{1, 2, 3};
  std::vector<uint32_t> labels{0, 8};
  bool scrambled = true;
};

// Turns a writer's false result into an exception carrying its error text; on success it hands
// back the bytes the writer filled in.
inline std::string must(bool ok, const std::string& bytes, const std::string& error) {
  if (!ok) throw std::runtime_error(error);
  return bytes;
}

inline std::string file_table(const GameTables& t) {
  std::string out, error;
  return must(rovel::format::write_file_table(t.files, t.scrambled, &out, &error), out, error);
}

inline std::string text_table(const GameTables& t) {
  std::string out, error;
  return must(rovel::format::write_text_table(t.texts, t.scrambled, &out, nullptr, &error), out, error);
}

// The four tables every game needs, written into `folder`.
inline void write_tables(const std::string& folder, const GameTables& t) {
  write_bytes(folder + "/File.dat", file_table(t));
  write_bytes(folder + "/Text.dat", text_table(t));
  // The memory and point writers return their bytes directly and have no error path, so must is
  // not used here.
  write_bytes(folder + "/Mem.dat", rovel::format::write_mem_table(t.memory, t.scrambled));
  write_bytes(folder + "/Point.dat", rovel::format::write_point_table(t.labels, t.scrambled));
}

inline void write_version_ini(const std::string& folder, const std::string& caption) {
  write_bytes(folder + "/version.ini",
              "[Version]\r\nProductName=" + caption +
                  "\r\nCompanyName=Rovel Test\r\nOriginalFilename=Rovel.exe\r\nComments=\r\n");
}

// The smallest game that starts: identity, script, an empty archive list and
// the tables in data/.
inline void write_minimal_game(const std::string& folder, const std::string& caption,
                               uint32_t identity = 0x51A7E001, const GameTables& tables = {}) {
  // The mkdir results are ignored, so an existing folder is reused and a failure only shows when
  // later writes fail.
  mkdir(folder.c_str(), 0755);
  mkdir((folder + "/data").c_str(), 0755);
  write_version_ini(folder, caption);
  write_bytes(folder + "/Script.src", script_bytes(identity));
  write_bytes(folder + "/data/archive.dat", "");
  write_tables(folder + "/data", tables);
}

// Builds a pac archive from the members, throwing with the builder's error text on failure.
inline std::string pac_bytes(const std::vector<rovel::format::PacMember>& members) {
  std::string out, error;
  return must(rovel::format::pac_build(members, &out, &error), out, error);
}

}  // namespace rovel_test
