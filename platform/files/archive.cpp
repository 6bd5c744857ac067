// The .pac member search. No directory stays in memory: each lookup reads one
// index bucket and then about log2(bucket size) entries.
#include "archive.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "format/pac.h"

namespace kiv {
namespace {

using rovel::format::kPacBuckets;
using rovel::format::kPacEntriesOffset;
using rovel::format::kPacEntrySize;
using rovel::format::kPacIndexOffset;
using rovel::format::kPacNameSize;

// All of [at, at + size) or nothing: a short read means the archive ends
// early.
bool read_at(int fd, uint64_t at, void* out, size_t size) {
  auto* dst = static_cast<unsigned char*>(out);
  while (size > 0) {
    const ssize_t got = ::pread(fd, dst, size, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    dst += got;
    at += static_cast<uint64_t>(got);
    size -= static_cast<size_t>(got);
  }
  return true;
}

uint32_t le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

bool pac_find(int fd, const std::string& member, KivFileRange* range) {
  // Stored names are at most 32 bytes; a longer request matches none of
  // them, not even one equal to its first 32 bytes.
  if (member.empty() || member.size() > kPacNameSize) return false;
  const auto first_byte = static_cast<unsigned char>(member[0]);
  if (first_byte >= kPacBuckets) return false;  // 0xFF has no bucket

  struct stat st;
  if (::fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(kPacEntriesOffset)) return false;
  const uint64_t file_size = static_cast<uint64_t>(st.st_size);

  unsigned char bucket[8];
  if (!read_at(fd, kPacIndexOffset + first_byte * 8u, bucket, sizeof(bucket))) return false;
  const uint64_t first = le32(bucket);
  const uint64_t count = le32(bucket + 4);
  // The whole bucket must lie inside the file (both fields are 32-bit, so
  // this cannot overflow); a damaged index is no archive to search.
  if (count == 0 || kPacEntriesOffset + (first + count) * kPacEntrySize > file_size) return false;

  unsigned char key[kPacNameSize] = {};
  std::memcpy(key, member.data(), member.size());
  // Halving over [low, high) never probes outside the bucket; for a sorted
  // bucket it finds the one entry whose 32 name bytes equal the key.
  uint64_t low = first;
  uint64_t high = first + count;
  while (low < high) {
    const uint64_t probe = low + (high - low) / 2;
    unsigned char entry[kPacEntrySize];
    if (!read_at(fd, kPacEntriesOffset + probe * kPacEntrySize, entry, sizeof(entry))) return false;
    const int order = std::memcmp(key, entry, kPacNameSize);
    if (order < 0) {
      high = probe;
    } else if (order > 0) {
      low = probe + 1;
    } else {
      const uint32_t size = le32(entry + kPacNameSize);
      const uint32_t offset = le32(entry + kPacNameSize + 4);
      const uint64_t end = static_cast<uint64_t>(offset) + size;
      // The range holds 32-bit positions, and the data must be in the file.
      if (end > file_size || end > UINT32_MAX) return false;
      if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) return false;
      range->start = offset;
      range->end = static_cast<uint32_t>(end);
      range->size = size;
      return true;
    }
  }
  return false;
}

}  // namespace kiv
