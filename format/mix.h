// The ".mix" voice list: consecutive 32-byte records, each a voice file name
// padded with zero bytes; at most 8 records, record i plays on voice
// channel i.
#pragma once

#include <string>
#include <vector>

namespace rovel::format {

constexpr size_t kMixRecordSize = 32;
constexpr size_t kMixMaxVoices = 8;

// Builds the file. Fails on no names, more than 8, an empty name, or a name
// of more than 31 bytes (a record keeps its terminating zero).
bool mix_build(const std::vector<std::string>& names, std::string* out, std::string* error);

// The names of a file as the runtime reads it: whole records only (a partial
// last record is ignored), at most 8, each cut at its first zero byte or at
// 32 bytes.
std::vector<std::string> mix_names(const std::string& bytes);

}  // namespace rovel::format
