/*
 * Writes and reads the .mix voice list; mix_names cuts each record at its first zero, so every
 * name mix_build accepts reads back unchanged and in order.
 */
#include "format/mix.h"

#include <cstring>

namespace rovel::format {

bool mix_build(const std::vector<std::string>& names, std::string* out, std::string* error) {
  if (names.empty() || names.size() > kMixMaxVoices) {
    *error = "a .mix file holds 1 to 8 voice names";
    return false;
  }
  std::string bytes;
  for (const std::string& name : names) {
    // An embedded zero byte would end the name early on reading, so it is refused like an empty or
    // overlong name.
    if (name.empty() || name.size() >= kMixRecordSize || name.find('\0') != std::string::npos) {
      *error = "voice name '" + name + "' must be 1 to 31 bytes";
      return false;
    }
    std::string record = name;
    record.resize(kMixRecordSize, '\0');
    bytes += record;
  }
  *out = std::move(bytes);
  return true;
}

std::vector<std::string> mix_names(const std::string& bytes) {
  std::vector<std::string> names;
  for (size_t at = 0; at + kMixRecordSize <= bytes.size() && names.size() < kMixMaxVoices;
       at += kMixRecordSize) {
    const char* record = bytes.data() + at;
    names.emplace_back(record, strnlen(record, kMixRecordSize));
  }
  return names;
}

}  // namespace rovel::format
