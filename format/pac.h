// The .pac archive: a 12-byte header, an index of 255 buckets (one per first
// byte of a member name) and 40-byte entries sorted by name within each
// bucket; member data anywhere after them. Little-endian.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rovel::format {

constexpr uint32_t kPacHeaderSize = 12;
constexpr uint32_t kPacBuckets = 255;
constexpr uint32_t kPacIndexOffset = 12;
constexpr uint32_t kPacIndexSize = kPacBuckets * 8;
constexpr uint32_t kPacEntriesOffset = kPacIndexOffset + kPacIndexSize;  // 2052
constexpr uint32_t kPacEntrySize = 40;
constexpr uint32_t kPacNameSize = 32;
// A stored name keeps room for its terminating zero.
constexpr size_t kPacMaxName = kPacNameSize - 1;

struct PacMember {
  std::string name;  // file name; folders are dropped, letters upper-cased
  std::string data;
};

struct PacEntry {
  std::string name;  // as stored (upper case)
  uint32_t size;
  uint32_t offset;
};

// Builds an archive. Fails (false, with the reason) on an empty or too long
// name, a name starting with byte 0xFF, or two members of the same name.
bool pac_build(const std::vector<PacMember>& members, std::string* out, std::string* error);

// Reads the entry table of a well-formed archive (for listing and tools);
// false when the index or an entry does not fit the file.
bool pac_entries(const std::string& archive, std::vector<PacEntry>* out, std::string* error);

}  // namespace rovel::format
