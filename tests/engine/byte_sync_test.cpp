// One field list serves both directions: what a sync writes it reads back,
// a short or lying block turns it bad for good, and text fields always come
// back terminated.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/bytes.h"

namespace {

using rovel::ByteReader;
using rovel::ByteSync;
using rovel::ByteWriter;

struct Record {
  uint16_t kind = 0;
  int16_t delta = 0;
  uint32_t flags = 0;
  int32_t x = 0;
  float scale = 0;
  char name[8] = {};
  std::vector<int32_t> items;
};

void sync_record(ByteSync& s, Record& r) {
  s.u16(r.kind);
  s.i16(r.delta);
  s.u32(r.flags);
  s.i32(r.x);
  s.f32(r.scale);
  s.text(r.name, sizeof(r.name));
  s.skip(2);
  uint32_t n = static_cast<uint32_t>(r.items.size());
  s.count(n, 4);
  if (!s.ok()) return;
  r.items.resize(n);
  for (int32_t& v : r.items) s.i32(v);
}

std::string save(Record r) {
  ByteWriter out;
  ByteSync s(out);
  EXPECT_FALSE(s.loading());
  sync_record(s, r);
  return out.data();
}

bool load(const std::string& bytes, Record* r) {
  ByteReader in(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  ByteSync s(in);
  EXPECT_TRUE(s.loading());
  sync_record(s, *r);
  return s.ok() && in.at_end();
}

TEST(ByteSync, WritesLittleEndianFieldsAndReadsThemBack) {
  Record r;
  r.kind = 0x0102;
  r.delta = -2;
  r.flags = 0xA0B0C0D0;
  r.x = -5;
  r.scale = 1.5f;
  std::strcpy(r.name, "ABC");
  r.items = {7, -8};
  const std::string bytes = save(r);
  ASSERT_EQ(bytes.size(), 2u + 2 + 4 + 4 + 4 + 8 + 2 + 4 + 2 * 4);
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x02\x01\xFE\xFF\xD0\xC0\xB0\xA0", 8));
  EXPECT_EQ(bytes.substr(24, 2), std::string(2, '\0')) << "padding is written as zeros";
  Record back;
  ASSERT_TRUE(load(bytes, &back));
  EXPECT_EQ(back.kind, r.kind);
  EXPECT_EQ(back.delta, r.delta);
  EXPECT_EQ(back.flags, r.flags);
  EXPECT_EQ(back.x, r.x);
  EXPECT_EQ(back.scale, r.scale);
  EXPECT_STREQ(back.name, "ABC");
  EXPECT_EQ(back.items, r.items);
  EXPECT_EQ(save(back), bytes);
}

TEST(ByteSync, DamagedBlocksTurnItBadAndTextsStayTerminated) {
  Record r;
  std::memset(r.name, 'N', sizeof(r.name));  // no terminator in the block
  r.items = {1, 2, 3};
  const std::string bytes = save(r);
  Record back;
  ASSERT_TRUE(load(bytes, &back));
  EXPECT_EQ(std::strlen(back.name), sizeof(back.name) - 1);

  // Cut anywhere: the sync is bad.
  for (size_t n = 0; n < bytes.size(); ++n) {
    Record cut;
    EXPECT_FALSE(load(bytes.substr(0, n), &cut)) << n;
  }
  // A count the rest of the block cannot hold fails before it sizes
  // anything.
  std::string lying = bytes;
  lying[26] = '\x7F';
  lying[29] = '\x7F';
  Record big;
  EXPECT_FALSE(load(lying, &big));
  EXPECT_TRUE(big.items.empty());
}

}  // namespace
