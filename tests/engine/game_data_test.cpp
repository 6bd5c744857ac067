// The scenario tables, the references into them, display presets and the
// player's system data, through the real platform library.
#include "data/data.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "format/tables.h"
#include "common/bytes.h"
#include "context.h"
#include "host/engine.h"
#include "host/kiv_binding.h"
#include "host/startup.h"
#include "support/game_folder.h"
#include "support/temp_folder.h"

namespace {

using namespace rovel;
using rovel_test::TempFolder;

// Exercises the scenario tables, the file, text, label and preset lookups over them, the access
// states and the system data through the real platform library, which the suite binds once before
// any test. Each test starts from a zeroed EngineContext whose save folder is a temporary folder.
// The format writers build table bytes, load writes them there and loads them into the context.
// give_states allocates the text-read bits, the image access states and the name list with the
// library's allocator, so it must run before any test marks or reads those states. TearDown
// releases the engine and access state after every test.
class GameData : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // RTLD_NOW resolves every symbol when the library opens, so a missing one fails here, and
    // kiv_bind must succeed before any Kiv call in the tests.
    void* library = dlopen(KIV_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    ASSERT_TRUE(kiv_bind(library));
  }
  void SetUp() override {
    // Zeroing the whole context leaves every table and access buffer null until a test fills it.
    std::memset(&ctx_, 0, sizeof(ctx_));
    // The save folder is where system.dat and access.dat are written and read back; snprintf cuts
    // a path that is too long and still terminates it.
    std::snprintf(ctx_.data.save_folder, sizeof(ctx_.data.save_folder), "%s", folder_.path().c_str());
  }
  void TearDown() override {
    // Runs after every test, including those that never called give_states.
    engine_release(ctx_);
    access_release(ctx_);
  }

  // Writes `bytes` to the temp folder and loads it as a table.
  bool load(const std::string& name, const std::string& bytes, Table* out) {
    folder_.write(name, bytes);
    // load_table fails on a missing file or on one shorter than the 16-byte header.
    return load_table((folder_ / name).c_str(), out);
  }
  // Fills the three tables the lookups read; a default GameTables is scrambled, since the plain
  // case must clear that flag explicitly.
  void load_standard_tables(const rovel_test::GameTables& t = {}) {
    ASSERT_TRUE(load("File.dat", rovel_test::file_table(t), &ctx_.data.files));
    ASSERT_TRUE(load("Text.dat", rovel_test::text_table(t), &ctx_.data.texts));
    ASSERT_TRUE(load("Point.dat", format::write_point_table(t.labels, t.scrambled), &ctx_.data.points));
  }
  void give_states(uint32_t texts, uint32_t files) {
    // One bit per text, rounded up: 20 texts give 20 / 8 + 1 = 3 bytes, bits 0 to 23.
    ctx_.access.text_read_size = texts / 8 + 1;
    ctx_.access.text_read =
        static_cast<uint8_t*>(KivMemoryAlloc(static_cast<int>(ctx_.access.text_read_size), 1));
    // Two bits per file: 4 files give 4 / 4 + 1 = 2 bytes, and 0 files still give 1 byte.
    ctx_.access.image_access_size = files / 4 + 1;
    ctx_.access.image_access =
        static_cast<uint8_t*>(KivMemoryAlloc(static_cast<int>(ctx_.access.image_access_size), 1));
    // The list holds records for names that are not in the file table.
    ctx_.access.list = KivListCreate();
  }
  static std::string name32(const std::string& name) {
    // Pads the name with NULs to 32 bytes, the width the lookups are handed.
    std::string n = name;
    n.resize(32, '\0');
    return n;
  }

  TempFolder folder_{"rovel_data"};
  EngineContext ctx_;
};

TEST_F(GameData, ScrambledAndPlainTablesLoadAlike) {
  rovel_test::GameTables plain;
  plain.scrambled = false;
  rovel_test::GameTables scrambled;
  Table a{}, b{};
  ASSERT_TRUE(load("plain.dat", rovel_test::text_table(plain), &a));
  ASSERT_TRUE(load("scrambled.dat", rovel_test::text_table(scrambled), &b));
  ASSERT_EQ(a.size, b.size);
  // Only the header's first byte tells the two forms apart: '-' for plain, '$' for scrambled.
  EXPECT_EQ(a.data[0], '-');
  EXPECT_EQ(b.data[0], '$');
  // Past the 16-byte header the loaded bytes are identical, so the loader has undone the
  // scrambling.
  EXPECT_EQ(std::memcmp(a.data + 16, b.data + 16, a.size - 16), 0);
  free_table(&a);
  free_table(&b);
}

TEST_F(GameData, ScrambledTableKeepsItsUnalignedTail) {
  // 16 + 4k + 3 bytes: the last three bytes are no whole word.
  std::string table = format::write_mem_table({0x11223344, 0x55667788}, true) + "xyz";
  Table t{};
  ASSERT_TRUE(load("Mem.dat", table, &t));
  // 16 header bytes, two 4-byte words and the 3-byte tail: 27 bytes.
  ASSERT_EQ(t.size, 27u);
  EXPECT_EQ(load_u32(t.data + 16), 0x11223344u);
  EXPECT_EQ(load_u32(t.data + 20), 0x55667788u);
  // The tail comes back unchanged because it is not a whole word.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(t.data) + 24, 3), "xyz");
  free_table(&t);
}

TEST_F(GameData, MissingOrHeaderlessTablesFail) {
  Table t{};
  EXPECT_FALSE(load_table((folder_ / "absent.dat").c_str(), &t));
  // Fifteen bytes is one short of the header.
  EXPECT_FALSE(load("short.dat", std::string(15, '-'), &t));
  EXPECT_FALSE(load("empty.dat", "", &t));
  EXPECT_EQ(t.data, nullptr);
}

TEST_F(GameData, FileNumbersByBisection) {
  rovel_test::GameTables t;
  t.files = {"ZETA", "alpha", "BG01", "表示", "MID"};
  load_standard_tables(t);
  // Record 0 is the empty name, so no real file has number 0.
  EXPECT_EQ(file_count(ctx_), 6);
  for (const char* name : {"ALPHA", "BG01", "MID", "ZETA", "表示"}) {
    // Bisection needs the names sorted; the names were given in no order, so the table must hold
    // them sorted.
    const int k = find_file_number(ctx_, name32(name).c_str());
    ASSERT_GT(k, 0) << name;
    char out[32];
    resolve_file_number(ctx_, out, k, false);
    EXPECT_EQ(std::string(out), name);
  }
  EXPECT_EQ(find_file_number(ctx_, name32("NOPE").c_str()), -1);
  EXPECT_EQ(find_file_number(ctx_, name32("alpha").c_str()), -1);  // names are stored upper-cased
  char out[32] = {'x'};
  // With 6 records the valid numbers are 0 to 5, so 6 is past the end and gives an empty name, as
  // does -3.
  resolve_file_number(ctx_, out, 6, true);
  EXPECT_EQ(out[0], 0);
  resolve_file_number(ctx_, out, -3, true);
  EXPECT_EQ(out[0], 0);
}

TEST_F(GameData, AccessStatesOfFilesSeenByNumberAndByName) {
  load_standard_tables();
  give_states(2, 4);
  const int bg = find_file_number(ctx_, name32("BG01").c_str());
  ASSERT_GT(bg, 0);
  char out[32];
  EXPECT_EQ(image_access_state(ctx_, bg), 0);
  resolve_file_number(ctx_, out, bg, true);
  // Showing a file sets both of its bits: state 3.
  EXPECT_EQ(image_access_state(ctx_, bg), 3);
  // Viewed (bit 1 cleared by the game) stays viewed when shown again.
  ctx_.access.image_access[bg / 4] &= static_cast<uint8_t>(~(2 << (2 * (bg % 4))));
  resolve_file_number(ctx_, out, bg, true);
  EXPECT_EQ(image_access_state(ctx_, bg), 1);

  // By name: known names are marked, unknown ones recorded once with state 3.
  const int se = find_file_number(ctx_, name32("SE_CLICK").c_str());
  resolve_file_name(ctx_, out, "se_click", true);
  EXPECT_STREQ(out, "SE_CLICK");
  EXPECT_EQ(image_access_state(ctx_, se), 3);
  resolve_file_name(ctx_, out, "extra/pic", true);
  resolve_file_name(ctx_, out, "EXTRA/PIC", true);
  // Names are upper-cased, so the two spellings make one record.
  EXPECT_EQ(KivListGetDataCount(ctx_.access.list, 0), 1);
  const uint8_t* record = access_list_find(ctx_, "EXTRA/PIC");
  ASSERT_NE(record, nullptr);
  // The record's state byte follows its 32-byte name.
  EXPECT_EQ(record[32], 3);

  // Web addresses are neither changed nor recorded.
  resolve_file_name(ctx_, out, "https://example.org/a", true);
  EXPECT_STREQ(out, "https://example.org/a");
  EXPECT_EQ(KivListGetDataCount(ctx_.access.list, 0), 1);
  // Out-of-range numbers touch nothing.
  mark_access(ctx_, 1000);
  mark_access(ctx_, -1);
  EXPECT_EQ(image_access_state(ctx_, 1000), 0);
}

TEST_F(GameData, TextReferencesCopyEntriesAndStopAtTheEnd) {
  rovel_test::GameTables t;
  t.texts = {{0, "はじめまして。"}, {1, "last"}};
  std::vector<uint32_t> offsets;
  std::string table, error;
  ASSERT_TRUE(format::write_text_table(t.texts, true, &table, &offsets, &error)) << error;
  ASSERT_TRUE(load("Text.dat", table, &ctx_.data.texts));
  uint8_t out[64];
  // The output holds the entry's 4-byte number, here 0, followed by its text.
  resolve_text_offset(ctx_, out, offsets[0], sizeof(out));
  EXPECT_EQ(load_u32(out), 0u);
  EXPECT_STREQ(reinterpret_cast<char*>(out + 4), "はじめまして。");
  // Near the end: only what the table holds, the rest of the buffer zero.
  std::memset(out, 0x7F, sizeof(out));
  // Skipping the 4-byte number and the two bytes "la" of "last" leaves "st".
  resolve_text_offset(ctx_, out, offsets[1] + 4 + 2, sizeof(out));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out)), "st");
  // Checking starts at index 3 because out[2] is the terminator.
  for (size_t i = 3; i < sizeof(out); ++i) ASSERT_EQ(out[i], 0) << i;
  // Past the end: an empty buffer.
  std::memset(out, 0x7F, sizeof(out));
  resolve_text_offset(ctx_, out, static_cast<uint32_t>(table.size()) + 100, sizeof(out));
  EXPECT_EQ(out[0], 0);
  // A text longer than the buffer is cut and still terminated.
  uint8_t small[8];
  resolve_text_offset(ctx_, small, offsets[0], sizeof(small));
  EXPECT_EQ(small[7], 0);
}

TEST_F(GameData, TextReadBitsStayInsideTheirState) {
  give_states(20, 0);
  // 20 texts give 3 bytes; text 100000 lies past them, so it is neither marked nor reported as
  // read.
  mark_text_read(ctx_, 9);
  mark_text_read(ctx_, 100000);
  EXPECT_TRUE(text_was_read(ctx_, 9));
  EXPECT_FALSE(text_was_read(ctx_, 8));
  EXPECT_FALSE(text_was_read(ctx_, 100000));
}

TEST_F(GameData, LabelsResolveFromTheEnd) {
  rovel_test::GameTables t;
  t.labels = {40, 80, 120};
  load_standard_tables(t);
  // Labels are numbered from 1; number 0 and numbers past the last, even 0xFFFFFFFF, give address
  // 0.
  EXPECT_EQ(label_address(ctx_, 0), 0u);
  EXPECT_EQ(label_address(ctx_, 1), 40u);
  EXPECT_EQ(label_address(ctx_, 3), 120u);
  EXPECT_EQ(label_address(ctx_, 4), 0u);
  EXPECT_EQ(label_address(ctx_, 0xFFFFFFFFu), 0u);
}

TEST_F(GameData, PresetsFoundByNameAndRefusedWhenCut) {
  format::GraphicPreset bg{};
  bg.name = "BG01";
  bg.flags = format::kPresetColour | format::kPresetMove;
  bg.file = "BG01_ALT";
  bg.x = -12;
  bg.y = 34;
  bg.colour = 0x80FF0000;
  // other copies bg, so its file, x and colour come from bg and only its name and scale differ.
  format::GraphicPreset other = bg;
  other.name = "BG02";
  other.scale = 150;
  std::string table, error;
  ASSERT_TRUE(format::write_graphic_table({bg, other}, true, &table, &error)) << error;
  ASSERT_TRUE(load("graphic.dat", table, &ctx_.data.presets));
  Preset p;
  ASSERT_TRUE(find_preset(ctx_, name32("BG02").c_str(), &p));
  EXPECT_STREQ(p.name, "BG02");
  EXPECT_EQ(p.scale, 150);
  EXPECT_EQ(p.x, -12);
  EXPECT_EQ(p.colour, 0x80FF0000u);
  EXPECT_STREQ(p.file, "BG01_ALT");
  EXPECT_FALSE(find_preset(ctx_, name32("BG03").c_str(), &p));
  // A failed lookup leaves the preset cleared, not holding the last match.
  EXPECT_EQ(p.flags, 0u);
  // A table cut inside the records finds nothing past the cut.
  free_table(&ctx_.data.presets);
  // Dropping the last 10 bytes cuts into BG02's record, which comes last, while BG01 stays whole.
  ASSERT_TRUE(load("graphic.dat", table.substr(0, table.size() - 10), &ctx_.data.presets));
  EXPECT_TRUE(find_preset(ctx_, name32("BG01").c_str(), &p));
  EXPECT_FALSE(find_preset(ctx_, name32("BG02").c_str(), &p));
}

TEST_F(GameData, SystemDataSurvivesSaveAndLoad) {
  give_states(100, 40);
  ctx_.system.script_identity = 0xABCD1234;
  ctx_.system.text_speed = 77;
  ctx_.system.speaker_colours[3][5] = 9;
  ctx_.system_memory[1023] = -5;
  ctx_.sound_settings[1007] = 0x42;
  mark_text_read(ctx_, 99);
  mark_access(ctx_, 39);
  ASSERT_TRUE(system_data_save(ctx_));
  const std::string bytes = folder_.read("system.dat");
  // 5922 fixed bytes, a 4-byte size with 100 / 8 + 1 = 13 text bytes, then a 4-byte size with 40 /
  // 4 + 1 = 11 access bytes.
  ASSERT_EQ(bytes.size(), 5922u + 4 + 13 + 4 + 11);
  EXPECT_EQ(bytes.substr(0, 2), std::string("\x0F\x00", 2));
  // The script identity follows the two leading bytes.
  EXPECT_EQ(load_u32(reinterpret_cast<const uint8_t*>(bytes.data()) + 2), 0xABCD1234u);

  EngineContext loaded;
  std::memset(&loaded, 0, sizeof(loaded));
  // Only the save folder is copied, so every other value must come from the file.
  std::memcpy(loaded.data.save_folder, ctx_.data.save_folder, sizeof(loaded.data.save_folder));
  ASSERT_TRUE(system_data_load(loaded));
  EXPECT_EQ(loaded.system.script_identity, 0xABCD1234u);
  EXPECT_EQ(loaded.system.text_speed, 77);
  EXPECT_EQ(loaded.system.speaker_colours[3][5], 9);
  EXPECT_EQ(loaded.system_memory[1023], -5);
  EXPECT_EQ(loaded.sound_settings[1007], 0x42);
  EXPECT_TRUE(text_was_read(loaded, 99));
  // mark_access left file 39 in state 3.
  EXPECT_EQ(image_access_state(loaded, 39), 3);
  access_release(loaded);
}

TEST_F(GameData, DamagedSystemDataIsRefused) {
  give_states(100, 40);
  ASSERT_TRUE(system_data_save(ctx_));
  const std::string good = folder_.read("system.dat");
  struct Case {
    const char* name;
    std::string bytes;
  };
  std::string huge_t = good;
  // Offset 5922 is the text state's size word, set so large that it claims bytes past the end of
  // the file.
  store_u32(reinterpret_cast<uint8_t*>(huge_t.data()) + 5922, 0xFFFFFFF0u);
  // The loader needs the sizes to match exactly: one byte more or one byte less is refused as
  // well.
  const Case cases[] = {
      {"one byte more", good + "x"},
      {"one byte less", good.substr(0, good.size() - 1)},
      {"cut in the fixed part", good.substr(0, 3000)},
      {"text state size past the end", huge_t},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    folder_.write("system.dat", c.bytes);
    EngineContext loaded;
    std::memset(&loaded, 0, sizeof(loaded));
    std::memcpy(loaded.data.save_folder, ctx_.data.save_folder, sizeof(loaded.data.save_folder));
    EXPECT_FALSE(system_data_load(loaded));
    // A refused load does not allocate the text-read bits.
    EXPECT_EQ(loaded.access.text_read, nullptr);
  }
}

TEST_F(GameData, AccessRecordsKeepTheirOrderAcrossRuns) {
  std::string file, error;
  // Four records are 132 bytes, whole words, so a damaged tail after them
  // leaves their scrambling intact; the tail itself, shorter than a record,
  // is dropped.
  ASSERT_TRUE(format::write_access({{"FIRST", 3}, {"SECOND", 1}, {std::string(32, 'L'), 3}, {"FOURTH", 1}},
                                   true, &file, &error))
      << error;
  folder_.write("access.dat", file + "junk");
  access_list_load(ctx_);
  // Four records of 32-byte names and a state byte come to 132 bytes; the 4-byte tail is shorter
  // than a record and is dropped.
  ASSERT_EQ(KivListGetDataCount(ctx_.access.list, 0), 4);
  EXPECT_EQ(access_list_find(ctx_, "SECOND")[32], 1);
  EXPECT_NE(access_list_find(ctx_, std::string(32, 'L').c_str()), nullptr);
  // Names match whole; a prefix finds nothing.
  EXPECT_EQ(access_list_find(ctx_, "SECON"), nullptr);
  // 33 bytes do not fit a 32-byte name, so the add is refused.
  EXPECT_FALSE(access_list_add(ctx_, std::string(33, 'X').c_str(), 3));
  ASSERT_TRUE(access_list_add(ctx_, "THIRD", 3));
  ASSERT_TRUE(access_list_save(ctx_));
  std::vector<format::AccessRecord> records;
  ASSERT_TRUE(format::read_access(folder_.read("access.dat"), true, &records, &error)) << error;
  // Saving keeps the loaded records in their order and puts the new one after them.
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records[0].name, "FIRST");
  EXPECT_EQ(records[1].name, "SECOND");
  EXPECT_EQ(records[3].name, "FOURTH");
  EXPECT_EQ(records[4].name, "THIRD");
  EXPECT_EQ(records[4].state, 3);
}

}  // namespace
