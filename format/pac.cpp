/*
 * Builds and lists a member archive: a fixed header, a table of 8-byte buckets indexed by a name's
 * first byte (first entry number, entry count), the name entries in byte order, then each member's
 * data in that same order. pac_build upper-cases and sorts the names so each bucket covers one
 * contiguous run of entries; pac_entries walks the buckets in turn and checks every entry and
 * member against the archive size.
 */
#include "format/pac.h"

#include <algorithm>
#include <cstring>

#include "format/names.h"

namespace rovel::format {
namespace {

void put_u32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

uint32_t get_u32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(s[at + i])) << (8 * i);
  return v;
}

std::string padded(const std::string& name) {
  std::string n = name;
  n.resize(kPacNameSize, '\0');
  return n;
}

}  // namespace

bool pac_build(const std::vector<PacMember>& members, std::string* out, std::string* error) {
  struct Item {
    std::string key;  // 32 bytes, zero-padded
    const std::string* data;
  };
  std::vector<Item> items;
  items.reserve(members.size());
  for (const PacMember& m : members) {
    // Only the file part is stored, upper-cased, so "dir/a.txt" and "A.TXT" give the same key and
    // are reported as duplicates below.
    const std::string name = upper(file_part(m.name));
    if (name.empty() || name.size() > kPacMaxName) {
      *error = "member name must be 1 to 31 bytes: '" + m.name + "'";
      return false;
    }
    if (static_cast<unsigned char>(name[0]) == 0xFF) {
      *error = "member name may not start with byte 0xFF: '" + m.name + "'";
      return false;
    }
    items.push_back({padded(name), &m.data});
  }
  // Byte-wise order keeps every bucket contiguous and sorted.
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    return std::memcmp(a.key.data(), b.key.data(), kPacNameSize) < 0;
  });
  for (size_t i = 1; i < items.size(); ++i) {
    if (items[i].key == items[i - 1].key) {
      *error = "two members named '" + std::string(items[i].key.c_str()) + "'";
      return false;
    }
  }
  const size_t data_start = kPacEntriesOffset + items.size() * kPacEntrySize;
  size_t total = data_start;
  for (const Item& item : items) total += item.data->size();
  // Every size and offset is written as 32 bits, so the whole archive must fit in them.
  if (total > 0xFFFFFFFFu) {
    *error = "archive would exceed 4 GiB";
    return false;
  }
  std::string pac(data_start, '\0');
  std::memcpy(pac.data(), "RVPAC1\0\0\0\0\0\0", kPacHeaderSize);
  pac.reserve(total);
  for (size_t i = 0; i < items.size(); ++i) {
    const unsigned char first = static_cast<unsigned char>(items[i].key[0]);
    const size_t bucket = kPacIndexOffset + first * 8;
    // A zero count means this is the bucket's first item, so its entry number is recorded once;
    // e.g. sorted items "A.TXT", "B.BMP", "BG.BMP" give bucket 'B' first 1, count 2.
    if (get_u32(pac, bucket + 4) == 0) put_u32(pac, bucket, static_cast<uint32_t>(i));
    put_u32(pac, bucket + 4, get_u32(pac, bucket + 4) + 1);
    const size_t entry = kPacEntriesOffset + i * kPacEntrySize;
    std::memcpy(pac.data() + entry, items[i].key.data(), kPacNameSize);
    put_u32(pac, entry + 32, static_cast<uint32_t>(items[i].data->size()));
    // The offset is the current length, where this member's data is about to be appended.
    put_u32(pac, entry + 36, static_cast<uint32_t>(pac.size()));
    pac += *items[i].data;
  }
  *out = std::move(pac);
  return true;
}

bool pac_entries(const std::string& archive, std::vector<PacEntry>* out, std::string* error) {
  out->clear();
  if (archive.size() < kPacEntriesOffset) {
    *error = "shorter than its index";
    return false;
  }
  for (uint32_t b = 0; b < kPacBuckets; ++b) {
    const uint64_t first = get_u32(archive, kPacIndexOffset + b * 8);
    const uint64_t count = get_u32(archive, kPacIndexOffset + b * 8 + 4);
    // The 64-bit bounds keep first + count and the entry position from wrapping on corrupt counts.
    for (uint64_t i = first; i < first + count; ++i) {
      const uint64_t at = kPacEntriesOffset + i * kPacEntrySize;
      if (at + kPacEntrySize > archive.size()) {
        *error = "bucket " + std::to_string(b) + " runs past the end";
        return false;
      }
      PacEntry e;
      // strnlen stops at 32 bytes, so a name with no zero byte uses the whole field.
      e.name.assign(archive.data() + at, strnlen(archive.data() + at, kPacNameSize));
      e.size = get_u32(archive, at + 32);
      e.offset = get_u32(archive, at + 36);
      if (static_cast<uint64_t>(e.offset) + e.size > archive.size()) {
        *error = "member '" + e.name + "' lies beyond the end";
        return false;
      }
      out->push_back(std::move(e));
    }
  }
  return true;
}

}  // namespace rovel::format
