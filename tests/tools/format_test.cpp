// The table writers and readers of the format library, checked against the
// byte layouts the runtime reads.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "format/scramble.h"
#include "format/tables.h"

namespace fmt = rovel::format;

namespace {

// Assembles four bytes little-endian, byte i going to bits 8i, so bytes 04 03 02 01 give
// 0x01020304. The cast through unsigned char keeps bytes of 0x80 and up from sign-extending into
// the high bits.
uint32_t u32_at(const std::string& s, size_t at) {
  EXPECT_LE(at + 4, s.size());
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(s[at + i])) << (8 * i);
  return v;
}

// Two bytes little-endian, the byte at s[at] being the low one, as the graphic index stores its
// counts.
uint16_t u16_at(const std::string& s, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1])
                                                                       << 8);
}

// Builds the fixed-width, zero-filled field the writers emit; padded("BG01", 32) is four letters
// and 28 zero bytes.
std::string padded(const std::string& name, size_t size) {
  std::string s = name;
  s.resize(size, '\0');
  return s;
}

// Shift-JIS bytes: "日本" and a double-byte character whose second byte is
// 'a' (0x61), which must not be upper-cased.
const std::string kNihon = "\x93\xfa\x96\x7b";
// Lead byte 0x82 and trail byte 0x61 ('a'); table_name must leave the trail byte lower-case, or
// the double-byte character would change.
const std::string kTrailA = "\x82\x61";

}  // namespace

TEST(Scramble, PinnedWordsAndInverse) {
  uint8_t data[12];
  for (int i = 0; i < 12; ++i) data[i] = static_cast<uint8_t>(0x10 + i);
  // Twelve bytes 0x10 to 0x1B are exactly three 4-byte words.
  fmt::scramble(data, sizeof data);
  // Three words: the counter's start value and both keys all show here, so a
  // changed key would make every existing game file unreadable.
  const uint8_t expected[12] = {0xD3, 0xC8, 0x55, 0x64, 0xED, 0xCC, 0x51, 0x60, 0xF0, 0xC0, 0x5D, 0x6C};
  EXPECT_EQ(0, std::memcmp(data, expected, sizeof data));
  // Descrambling the scrambled words must give back the input byte for byte.
  fmt::descramble(data, sizeof data);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(0x10 + i, data[i]) << i;
}

TEST(Scramble, TableBodyOnlyAndTailOfThreeBytesKept) {
  // One entry of id 0 and six letters: 16 + 4 + 6 + 1 = 27 = 16 + 4*2 + 3.
  std::string plain;
  std::string error;
  ASSERT_TRUE(fmt::write_text_table({{0, "abcdef"}}, false, &plain, nullptr, &error)) << error;
  // Header 16, id 4, six letters, one zero: 27. The 11 body bytes are two whole words and a tail
  // of 3.
  ASSERT_EQ(27u, plain.size());
  std::string scrambled = plain;
  ASSERT_TRUE(fmt::scramble_table(&scrambled, &error)) << error;
  // The first header byte marks the state: '$' once scrambled, '-' when plain.
  EXPECT_EQ('$', scrambled[0]);
  EXPECT_EQ(plain.substr(1, 15), scrambled.substr(1, 15));
  // Bytes 16 to 23 are the two whole body words, the only part that changes.
  EXPECT_NE(plain.substr(16, 8), scrambled.substr(16, 8));
  // The three tail bytes from offset 24 are shorter than a word and stay as they were.
  EXPECT_EQ(plain.substr(24), scrambled.substr(24));

  // The writer's own scrambling is the same transformation.
  std::string written;
  ASSERT_TRUE(fmt::write_text_table({{0, "abcdef"}}, true, &written, nullptr, &error)) << error;
  EXPECT_EQ(scrambled, written);

  // A table already marked '$' is refused, so a second pass cannot scramble it twice; descrambling
  // likewise refuses a '-' table.
  EXPECT_FALSE(fmt::scramble_table(&scrambled, &error)) << "scrambled twice";
  ASSERT_TRUE(fmt::descramble_table(&scrambled, &error)) << error;
  EXPECT_EQ(plain, scrambled);
  EXPECT_FALSE(fmt::descramble_table(&scrambled, &error)) << "descrambled a plain table";
  // Fifteen bytes are one short of a header.
  std::string short_table(15, '-');
  EXPECT_FALSE(fmt::scramble_table(&short_table, &error));
}

TEST(TableHeader, TagVersionCountAndMark) {
  const std::string h = fmt::table_header(fmt::TableKind::kGraphic, 0x01020304, true);
  ASSERT_EQ(16u, h.size());
  // Mark '$' (scrambled) or '-', the tag letters, then version 1 as a little-endian word at offset
  // 8 and the count at 12.
  EXPECT_EQ(std::string("$GRAPHIC\x01\0\0\0", 12), h.substr(0, 12));
  EXPECT_EQ(0x01020304u, u32_at(h, 12));

  fmt::TableHeader read;
  std::string error;
  ASSERT_TRUE(fmt::read_table_header(h, &read, &error)) << error;
  EXPECT_TRUE(read.scrambled);
  EXPECT_EQ("GRAPHIC", read.tag);
  EXPECT_EQ(1, read.version);
  EXPECT_EQ(0x01020304u, read.count);

  // Each kind's header tag must map back to the same kind.
  for (fmt::TableKind kind : {fmt::TableKind::kFile, fmt::TableKind::kText, fmt::TableKind::kMem,
                              fmt::TableKind::kPoint, fmt::TableKind::kGraphic}) {
    ASSERT_TRUE(fmt::read_table_header(fmt::table_header(kind, 0, false), &read, &error));
    EXPECT_FALSE(read.scrambled);
    fmt::TableKind back;
    ASSERT_TRUE(fmt::table_kind_from_tag(read.tag, &back)) << read.tag;
    EXPECT_EQ(kind, back);
  }
  fmt::TableKind ignored;
  EXPECT_FALSE(fmt::table_kind_from_tag("", &ignored));
  // A header needs all 16 bytes.
  EXPECT_FALSE(fmt::read_table_header(std::string(15, '\0'), &read, &error));
}

TEST(TableName, DropsExtensionAndUpperCasesSingleBytesOnly) {
  // Only the last extension goes ("a.b.c" gives "A.B"); single-byte letters are upper-cased.
  EXPECT_EQ("BG01", fmt::table_name("bg01.png"));
  EXPECT_EQ("A.B", fmt::table_name("a.b.c"));
  EXPECT_EQ("NOEXT", fmt::table_name("noext"));
  EXPECT_EQ(kTrailA + "X", fmt::table_name(kTrailA + "x.bmp"));
}

TEST(FileTable, SortedWithEmptyRecordZero) {
  std::string table, error;
  ASSERT_TRUE(fmt::write_file_table({"zz.bmp", kNihon + ".png", "chara", "Bg01.png"}, false, &table, &error))
      << error;
  // Four names plus the all-zero record 0 make five 32-byte records after the 16-byte header, and
  // the count at offset 12 includes record 0.
  ASSERT_EQ(16u + 5 * 32, table.size());
  EXPECT_EQ('-', table[0]);
  EXPECT_EQ(5u, u32_at(table, 12));
  EXPECT_EQ(std::string(32, '\0'), table.substr(16, 32));
  // Ascending by unsigned bytes: the Shift-JIS lead byte sorts last.
  const std::vector<std::string> expected = {"BG01", "CHARA", "ZZ", kNihon};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(padded(expected[i], 32), table.substr(16 + 32 * (i + 1), 32)) << i;
  }

  std::string scrambled;
  ASSERT_TRUE(
      fmt::write_file_table({"zz.bmp", kNihon + ".png", "chara", "Bg01.png"}, true, &scrambled, &error));
  std::vector<std::string> names;
  // The reader takes the scrambled file and returns record 0 as an empty name in front of the
  // sorted ones.
  ASSERT_TRUE(fmt::read_file_table(scrambled, &names, &error)) << error;
  EXPECT_EQ((std::vector<std::string>{"", "BG01", "CHARA", "ZZ", kNihon}), names);

  // No names at all still has record 0.
  ASSERT_TRUE(fmt::write_file_table({}, false, &table, &error));
  // An empty list still writes header plus record 0: 16 + 32 = 48 bytes, count 1.
  EXPECT_EQ(48u, table.size());
  EXPECT_EQ(1u, u32_at(table, 12));
}

TEST(FileTable, RefusesBadNames) {
  const std::string name31(31, 'A');
  const struct {
    std::vector<std::string> names;
    bool ok;
  } cases[] = {
      {{name31 + ".png"}, true},
      {{name31 + "B"}, false},      // 32 bytes leave no room for the zero
      {{""}, false},                // number 0 is the only empty name
      {{".png"}, false},            // nothing left without the extension
      {{"a.png", "A.bmp"}, false},  // the same name once normalised
      {{"a", std::string("b\0c", 3)}, false},
  };
  // A refused write leaves the output string as it was and fills the error.
  for (const auto& c : cases) {
    std::string table = "untouched", error;
    EXPECT_EQ(c.ok, fmt::write_file_table(c.names, false, &table, &error)) << c.names[0];
    if (!c.ok) {
      EXPECT_EQ("untouched", table);
      EXPECT_FALSE(error.empty());
    }
  }
}

TEST(TextTable, EntriesAtTheirOffsets) {
  const std::string a = "\x82\xa0";  // Shift-JIS "あ"
  std::string table, error;
  std::vector<uint32_t> offsets;
  ASSERT_TRUE(fmt::write_text_table({{1, a}, {0, "hello"}, {1, ""}}, false, &table, &offsets, &error))
      << error;
  // Entries stay in the given order, each a 4-byte id, the text and a zero byte: 16 + (4+2+1) =
  // 23, 23 + (4+5+1) = 33, 33 + (4+0+1) = 38, the table size.
  EXPECT_EQ((std::vector<uint32_t>{16, 23, 33}), offsets);
  // The count is 2, not 3: ids 0 and 1 cover the range, and id 1 appears twice.
  EXPECT_EQ(2u, u32_at(table, 12));
  EXPECT_EQ(38u, table.size());
  EXPECT_EQ(1u, u32_at(table, 16));
  EXPECT_EQ(a + '\0', table.substr(20, 3));
  EXPECT_EQ(0u, u32_at(table, 23));
  EXPECT_EQ(std::string("hello\0", 6), table.substr(27, 6));
  EXPECT_EQ(1u, u32_at(table, 33));
  EXPECT_EQ('\0', table[37]);

  std::string scrambled;
  ASSERT_TRUE(fmt::write_text_table({{1, a}, {0, "hello"}, {1, ""}}, true, &scrambled, nullptr, &error));
  uint32_t count = 0;
  std::vector<fmt::TextEntryAt> entries;
  ASSERT_TRUE(fmt::read_text_table(scrambled, &count, &entries, &error)) << error;
  EXPECT_EQ(2u, count);
  ASSERT_EQ(3u, entries.size());
  EXPECT_EQ(16u, entries[0].offset);
  EXPECT_EQ(a, entries[0].text);
  EXPECT_EQ(23u, entries[1].offset);
  EXPECT_EQ(0u, entries[1].id);
  EXPECT_EQ("hello", entries[1].text);
  EXPECT_EQ(33u, entries[2].offset);
  EXPECT_EQ("", entries[2].text);
}

TEST(TextTable, RefusesGapsAndZeros) {
  const struct {
    const char* what;
    std::vector<fmt::TextEntry> entries;
  } cases[] = {
      {"gap", {{0, "a"}, {2, "b"}}},
      {"id past any dense count", {{0xFFFFFFFFu, "a"}}},
      {"zero byte", {{0, std::string("a\0b", 3)}}},
  };
  for (const auto& c : cases) {
    std::string table, error;
    // A gap (0 then 2) leaves id 1 without text; an id of 0xFFFFFFFF leaves no 32-bit count above
    // it; an inner zero byte would end the text early.
    EXPECT_FALSE(fmt::write_text_table(c.entries, false, &table, nullptr, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
  std::string table, error;
  ASSERT_TRUE(fmt::write_text_table({}, false, &table, nullptr, &error));
  // No entries gives a header alone.
  EXPECT_EQ(16u, table.size());
}

TEST(MemAndPointTables, WordLayouts) {
  const std::string mem = fmt::write_mem_table({7, 0xFFFFFFFFu, 0x12345678}, false);
  // Header plus one little-endian word per value: 16 + 3 * 4 = 28.
  ASSERT_EQ(28u, mem.size());
  for (size_t k = 0; k < 3; ++k)
    EXPECT_EQ((std::vector<uint32_t>{7, 0xFFFFFFFFu, 0x12345678})[k], u32_at(mem, 16 + 4 * k));

  const std::vector<uint32_t> labels = {100, 200, 300, 400};
  // Four labels: 16 + 4 * 4 = 32 bytes, stored back to front, so label 4 sits at offset 16 and
  // label 1 in the last word.
  const std::string point = fmt::write_point_table(labels, false);
  ASSERT_EQ(32u, point.size());
  // Label n is the word at size - 4n.
  for (size_t n = 1; n <= labels.size(); ++n)
    EXPECT_EQ(labels[n - 1], u32_at(point, point.size() - 4 * n)) << n;

  std::string error;
  std::vector<uint32_t> words, read_labels;
  // The reader descrambles before taking the words, giving back the values written.
  ASSERT_TRUE(fmt::read_mem_table(fmt::write_mem_table({7, 0xFFFFFFFFu, 0x12345678}, true), &words, &error));
  EXPECT_EQ((std::vector<uint32_t>{7, 0xFFFFFFFFu, 0x12345678}), words);
  const std::string scrambled_point = fmt::write_point_table(labels, true);
  EXPECT_EQ('$', scrambled_point[0]);
  ASSERT_TRUE(fmt::read_point_table(scrambled_point, &read_labels, &error)) << error;
  EXPECT_EQ(labels, read_labels);
}

TEST(GraphicTable, IndexByFirstByteAndRecordFields) {
  fmt::GraphicPreset bg;
  bg.name = "bg01.png";
  bg.flags = fmt::kPresetRenderMode | fmt::kPresetMove | fmt::kPresetColour;
  bg.file = "BG01_ALT";
  bg.ani = std::string(35, 'n');
  bg.render_mode = 3;
  bg.x = -5;
  bg.y = 7;
  bg.scale = 150;
  bg.colour = 0x80FF0000u;
  bg.centre_x = -1;
  bg.centre_y = 2;
  fmt::GraphicPreset bg2;
  bg2.name = "BG00";
  fmt::GraphicPreset chara;
  chara.name = "chara";
  chara.flags = fmt::kPresetScale;
  fmt::GraphicPreset colour;
  colour.name = "#FF0000";

  std::string table, error;
  ASSERT_TRUE(fmt::write_graphic_table({chara, bg, colour, bg2}, false, &table, &error)) << error;
  // Header 16, then an index of 255 entries of 8 bytes (16 + 255 * 8 = 2056), then one 132-byte
  // record per preset, sorted by normalised name.
  ASSERT_EQ(2056u + 4 * 132, table.size());
  EXPECT_EQ('-', table[0]);
  // Records: #FF0000, BG00, BG01, CHARA. Offsets count from 2056.
  const struct {
    unsigned char first;
    uint16_t count;
    uint32_t offset;
  } index[] = {{'#', 1, 0}, {'B', 2, 132}, {'C', 1, 396}};
  // Each first byte 0 to 254 has an entry: a 2-byte count at 16 + 8c and the offset of its first
  // record, counted from 2056, at 16 + 8c + 4. 'C' is at 396 because three records come before it.
  // The offset is checked only where the count is non-zero.
  for (unsigned c = 0; c < 255; ++c) {
    uint16_t count = 0;
    uint32_t offset = 0;
    for (const auto& e : index) {
      if (e.first == c) {
        count = e.count;
        offset = e.offset;
      }
    }
    EXPECT_EQ(count, u16_at(table, 16 + 8 * c)) << c;
    if (count) {
      EXPECT_EQ(offset, u32_at(table, 16 + 8 * c + 4)) << c;
    }
  }

  // Record layout: name 32, flags at 32, file 32 bytes at 36, animation 36 bytes at 68, then seven
  // words from 104 to 128, ending at 132. The 35-letter animation name leaves one zero byte in its
  // field.
  const size_t r = 2056 + 2 * 132;  // BG01
  EXPECT_EQ(padded("BG01", 32), table.substr(r, 32));
  EXPECT_EQ(bg.flags, u32_at(table, r + 32));
  EXPECT_EQ(padded("BG01_ALT", 32), table.substr(r + 36, 32));
  EXPECT_EQ(padded(bg.ani, 36), table.substr(r + 68, 36));
  EXPECT_EQ(3u, u32_at(table, r + 104));
  // Signed fields are stored as two's complement words; -5 becomes 0xFFFFFFFB.
  EXPECT_EQ(static_cast<uint32_t>(-5), u32_at(table, r + 108));
  EXPECT_EQ(7u, u32_at(table, r + 112));
  EXPECT_EQ(150u, u32_at(table, r + 116));
  EXPECT_EQ(0x80FF0000u, u32_at(table, r + 120));
  EXPECT_EQ(static_cast<uint32_t>(-1), u32_at(table, r + 124));
  EXPECT_EQ(2u, u32_at(table, r + 128));

  std::string scrambled;
  ASSERT_TRUE(fmt::write_graphic_table({chara, bg, colour, bg2}, true, &scrambled, &error));
  std::vector<fmt::GraphicPreset> presets;
  // Presets come back in table order with their normalised names, so "bg01.png" reads back as
  // "BG01".
  ASSERT_TRUE(fmt::read_graphic_table(scrambled, &presets, &error)) << error;
  ASSERT_EQ(4u, presets.size());
  EXPECT_EQ("#FF0000", presets[0].name);
  EXPECT_EQ("BG00", presets[1].name);
  const fmt::GraphicPreset& back = presets[2];
  EXPECT_EQ("BG01", back.name);
  EXPECT_EQ(bg.flags, back.flags);
  EXPECT_EQ(bg.file, back.file);
  EXPECT_EQ(bg.ani, back.ani);
  EXPECT_EQ(bg.render_mode, back.render_mode);
  EXPECT_EQ(bg.x, back.x);
  EXPECT_EQ(bg.y, back.y);
  EXPECT_EQ(bg.scale, back.scale);
  EXPECT_EQ(bg.colour, back.colour);
  EXPECT_EQ(bg.centre_x, back.centre_x);
  EXPECT_EQ(bg.centre_y, back.centre_y);
  EXPECT_EQ("CHARA", presets[3].name);
  EXPECT_EQ(fmt::kPresetScale, presets[3].flags);
}

TEST(GraphicTable, RefusesUnindexableAndOversizedNames) {
  auto preset = [](std::string name, std::string file = "", std::string ani = "") {
    fmt::GraphicPreset p;
    p.name = std::move(name);
    p.file = std::move(file);
    p.ani = std::move(ani);
    return p;
  };
  const struct {
    const char* what;
    std::vector<fmt::GraphicPreset> presets;
  } cases[] = {
      {"first byte 0xFF",
       {preset("\xff"
               "A")}},
      {"Shift-JIS first byte", {preset(kNihon)}},
      {"same name twice", {preset("a.png"), preset("A")}},
      {"empty name", {preset("")}},
      {"name of 32 bytes", {preset(std::string(32, 'A'))}},
      {"replacement name of 32 bytes", {preset("A", std::string(32, 'F'))}},
      {"animation name of 36 bytes", {preset("A", "", std::string(36, 'N'))}},
  };
  for (const auto& c : cases) {
    std::string table, error;
    // Byte 0xFF has no index entry; a name starting with a double-byte lead byte is refused;
    // "a.png" and "A" collide once normalised. Name and file fields of 32 bytes and an animation
    // of 36 leave no room for the zero.
    EXPECT_FALSE(fmt::write_graphic_table(c.presets, false, &table, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

TEST(AccessFile, RoundTripWholeFileScrambled) {
  const std::string full(32, 'Q');  // fills the field, no terminator
  const std::vector<fmt::AccessRecord> records = {{"BG01", 3}, {full, 1}, {kNihon, 0}};
  std::string file, error;
  ASSERT_TRUE(fmt::write_access(records, true, &file, &error)) << error;
  // No header: each record is a 32-byte name and one state byte, and three records make 99 bytes.
  ASSERT_EQ(99u, file.size());
  EXPECT_NE(std::string("BG01"), file.substr(0, 4)) << "the first record is scrambled too";

  std::string plain = file;
  fmt::descramble_access(&plain);
  EXPECT_EQ(padded("BG01", 32) + '\x03', plain.substr(0, 33));
  // A 32-byte name fills its field with no zero byte, and the reader still returns it whole.
  EXPECT_EQ(full + '\x01', plain.substr(33, 33));

  std::vector<fmt::AccessRecord> back;
  ASSERT_TRUE(fmt::read_access(file, true, &back, &error)) << error;
  ASSERT_EQ(records.size(), back.size());
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].name, back[i].name);
    EXPECT_EQ(records[i].state, back[i].state);
  }

  ASSERT_TRUE(fmt::write_access({}, true, &file, &error));
  // An empty list writes an empty file, which reads back as no records.
  EXPECT_TRUE(file.empty());
  ASSERT_TRUE(fmt::read_access(file, true, &back, &error));
  EXPECT_TRUE(back.empty());

  // A 33-byte name does not fit the field, and a repeated name is refused.
  EXPECT_FALSE(fmt::write_access({{full + "R", 3}}, true, &file, &error));
  EXPECT_FALSE(fmt::write_access({{"A", 3}, {"A", 1}}, true, &file, &error));
  // Thirty-four bytes are one whole record and one stray byte.
  EXPECT_FALSE(fmt::read_access(std::string(34, '\0'), true, &back, &error));
}

TEST(ArchiveList, EntriesAndNames) {
  std::string text, error;
  ASSERT_TRUE(fmt::write_archive_list({{"bg", "chara"}, {}, {"se"}}, &text, &error)) << error;
  // Names within an entry are joined by '|' and entries by ','; an empty entry leaves nothing
  // between two commas.
  EXPECT_EQ("bg|chara,,se", text);
  for (const char* bad : {"a,b", "a|b", "a b", "", "a\r"}) {
    // Names holding either separator, a space or a carriage return, and empty names are refused.
    EXPECT_FALSE(fmt::write_archive_list({{bad}}, &text, &error)) << bad;
  }
}

// Damaged files: every reader refuses them rather than reading past the end.
TEST(TableReaders, RejectMalformedFiles) {
  std::string error;
  std::string file_table, text_table, graphic_table;
  ASSERT_TRUE(fmt::write_file_table({"A", "B"}, false, &file_table, &error));
  ASSERT_TRUE(fmt::write_text_table({{0, "abc"}}, false, &text_table, nullptr, &error));
  fmt::GraphicPreset p;
  p.name = "B";
  ASSERT_TRUE(fmt::write_graphic_table({p}, false, &graphic_table, &error));

  // Overwrites one little-endian word in a copy, leaving the good table intact for the next case.
  auto with_u32 = [](std::string s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
    return s;
  };
  auto file_ok = [&](const std::string& s) {
    std::vector<std::string> out;
    return fmt::read_file_table(s, &out, &error);
  };
  auto text_ok = [&](const std::string& s) {
    uint32_t count;
    std::vector<fmt::TextEntryAt> out;
    return fmt::read_text_table(s, &count, &out, &error);
  };
  auto mem_ok = [&](const std::string& s) {
    std::vector<uint32_t> out;
    return fmt::read_mem_table(s, &out, &error);
  };
  auto point_ok = [&](const std::string& s) {
    std::vector<uint32_t> out;
    return fmt::read_point_table(s, &out, &error);
  };
  auto graphic_ok = [&](const std::string& s) {
    std::vector<fmt::GraphicPreset> out;
    return fmt::read_graphic_table(s, &out, &error);
  };
  // Index entry of first byte 'B': 16 + 8 * 66 = 544, its count there and its record offset at
  // 548.
  const size_t b_entry = 16 + 8 * 'B';

  // The well-formed files pass, so each refusal below is the damage's doing.
  EXPECT_TRUE(file_ok(file_table));
  EXPECT_TRUE(text_ok(text_table));
  EXPECT_TRUE(graphic_ok(graphic_table));

  // Each reader runs as the array is built; the loop only checks the stored results. The file
  // table has three records (record 0, "A", "B"), so counts of 4 and 2 both disagree with the
  // size. The graphic table holds only record B, so offset 132 starts at the end. 0xFFFFFFF0 plus
  // 2056 wraps in 32 bits. Count 1 under 'A' names a record that starts with 'B'.
  const struct {
    const char* what;
    bool ok;
  } cases[] = {
      {"file: header cut short", file_ok(file_table.substr(0, 10))},
      {"file: count past the end", file_ok(with_u32(file_table, 12, 4))},
      {"file: count short of the records", file_ok(with_u32(file_table, 12, 2))},
      {"file: half a record", file_ok(file_table.substr(0, file_table.size() - 5))},
      {"text: header cut short", text_ok(text_table.substr(0, 12))},
      {"text: no terminating zero", text_ok(text_table.substr(0, text_table.size() - 1))},
      {"text: id cut short", text_ok(text_table + std::string(2, '\0'))},
      {"text: id not below the count", text_ok(with_u32(text_table, 16, 1))},
      {"mem: header cut short", mem_ok(std::string(3, '-'))},
      {"mem: part of a word", mem_ok(fmt::write_mem_table({1}, false) + "x")},
      {"point: part of a word", point_ok(fmt::write_point_table({1}, false) + "xy")},
      {"graphic: shorter than the index", graphic_ok(graphic_table.substr(0, 2055))},
      {"graphic: record cut short", graphic_ok(graphic_table.substr(0, graphic_table.size() - 1))},
      {"graphic: offset past the end", graphic_ok(with_u32(graphic_table, b_entry + 4, 132))},
      {"graphic: offset near 4 GiB", graphic_ok(with_u32(graphic_table, b_entry + 4, 0xFFFFFFF0u))},
      {"graphic: count past the end", graphic_ok(with_u32(graphic_table, b_entry, 2))},
      {"graphic: record under the wrong byte", graphic_ok(with_u32(graphic_table, 16 + 8 * 'A', 1))},
  };
  for (const auto& c : cases) EXPECT_FALSE(c.ok) << c.what;
}
