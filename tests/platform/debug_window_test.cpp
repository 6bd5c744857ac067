// Debug mode: the log windows' model, the watches, the files in
// "_KIV_DEBUG_REPORT_" and "setting.ini", and silence outside debug mode. On
// the dummy video driver: the model works without any window on screen.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "debugwin/debug.h"
#include "kiv.h"
#include "support/small_library.h"
#include "support/temp_folder.h"

namespace {

namespace dbg = kiv::debug;

// Passed to small_library as the start procedure; it does nothing but return 1.
int start_nothing() { return 1; }

// Turns a u8 literal into a std::string of the same bytes, so expected UTF-8 text can be compared
// with what the report files and rows hold.
std::string u8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// Reads the whole file in binary mode so CRLF endings stay as written; a file that cannot be
// opened reads as an empty string.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// True for anything stat can see, folder or file alike.
bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

class DebugMode : public ::testing::Test {
 protected:
  // The variables are set before KivInit, which reads them during start-up; running_ is set only
  // once KivInit returned 1, so a failed start leaves nothing for stop to undo.
  void start(int debug) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);  // no line about a missing sound card in the log
    setenv("KIV_MSGBOX", "no", 1);
    KivSystemParameters p = rovel_test::small_library(folder_.path(), start_nothing, debug);
    ASSERT_EQ(KivInit(&p), 1);
    running_ = true;
  }
  // Guarded so a test that calls stop itself, as the restart and leak tests do, is not
  // uninitialised a second time by TearDown.
  void stop() {
    if (running_) KivUninit();
    running_ = false;
  }
  void TearDown() override { stop(); }

  std::string report(const std::string& name) const { return folder_.path() + "/_KIV_DEBUG_REPORT_/" + name; }
  // A missing window records a failure naming its key and yields no rows, so the size checks that
  // follow fail on their own.
  std::vector<dbg::Row> rows(int key) const {
    dbg::WindowView v;
    EXPECT_TRUE(dbg::window_view(key, &v)) << key;
    return v.rows;
  }

  // Serves as the program folder: report files go to its _KIV_DEBUG_REPORT_ subfolder and
  // setting.ini sits at its top.
  rovel_test::TempFolder folder_{"debug_window"};
  bool running_ = false;
};

TEST_F(DebugMode, StartMakesANewLogAndTheSystemWindow) {
  ::mkdir((folder_.path() + "/_KIV_DEBUG_REPORT_").c_str(), 0755);
  // A stale log is planted before start, so the empty read below shows that start truncates
  // log.txt rather than only creating it.
  std::ofstream(report("log.txt")) << "left from the last run\r\n";
  start(1);
  EXPECT_EQ(KivDebugIs(), 1);
  EXPECT_EQ(slurp(report("log.txt")), "");
  // Key 0 is the system window, which start in debug mode fills with two lines.
  const auto system = rows(0);
  ASSERT_EQ(system.size(), 2u);
  EXPECT_EQ(system[0].first, "ライブラリ初期化->OK");
  EXPECT_EQ(system[1].first, "ライブラリデバッグモード");
  // The plain window's file: UTF-8, CRLF.
  EXPECT_EQ(slurp(report("system.txt")), u8(u8"ライブラリ初期化->OK\r\nライブラリデバッグモード\r\n"));
  // The console's rows, refreshed by the frame step.
  dbg::frame_step();
  // The seven console rows as last refreshed; their values come from the frame step above.
  const auto console = dbg::console_rows();
  ASSERT_EQ(console.size(), 7u);
  EXPECT_STREQ(console[0].name, "mouse");
  EXPECT_EQ(console[1].value, std::string(32, '0'));
  // rfind from position 0 can only match at the front, so this is a starts-with check; the rest of
  // the row varies.
  EXPECT_EQ(console[6].value.rfind("count = ", 0), 0u) << console[6].value;
}

TEST_F(DebugMode, WindowsPrintByTheirMode) {
  start(1);
  // An unknown key fails with 0 here; muted, the same call returns 1 further down.
  EXPECT_EQ(KivDebugPrintf(42, nullptr, "nobody"), 0);  // no such window
  // The third argument is the mode: here 1 gives a plain window with its own file, 2 rows that
  // pair a title with text, 3 a window of values.
  ASSERT_EQ(KivDebugWindowCreate(10, "履歴", 1), 1);
  ASSERT_EQ(KivDebugWindowCreate(20, "titled", 2), 1);
  ASSERT_EQ(KivDebugWindowCreate(30, "values", 3), 1);
  // An existing key is refused and the window stays as it was.
  EXPECT_EQ(KivDebugWindowCreate(10, "other", 2), 0);
  dbg::WindowView v;
  ASSERT_TRUE(dbg::window_view(10, &v));
  EXPECT_EQ(v.title, "履歴");
  EXPECT_EQ(v.mode, 1);
  // The refused create must not leave a file named after its title either.
  EXPECT_FALSE(exists(report("other.txt")));

  EXPECT_EQ(KivDebugPrintf(10, nullptr, "mov %d, %s", 7, "表"), 1);
  EXPECT_EQ(KivDebugPrintf(20, "head", "body %x", 255), 1);
  EXPECT_EQ(KivDebugPrintf(30, nullptr, "plain"), 1);
  ASSERT_EQ(rows(10).size(), 1u);
  EXPECT_EQ(rows(10)[0].first, "mov 7, 表");
  ASSERT_EQ(rows(20).size(), 1u);  // title and text share one row
  EXPECT_EQ(rows(20)[0].first, "head");
  EXPECT_EQ(rows(20)[0].second, "body ff");
  EXPECT_EQ(rows(30)[0].first, "plain");
  // Only plain windows have a file; its name is the title in UTF-8.
  EXPECT_EQ(slurp(report(u8(u8"履歴.txt"))), u8(u8"mov 7, 表\r\n"));
  EXPECT_FALSE(exists(report("titled.txt")));

  // Muted: nothing printed until the state is cleared.
  EXPECT_EQ(KivDebugWindowSetState(1), 1);
  EXPECT_EQ(KivDebugWindowGetState(), 1);
  EXPECT_EQ(KivDebugPrintf(10, nullptr, "muted"), 1);
  EXPECT_EQ(KivDebugPrintf(42, nullptr, "muted"), 1);
  EXPECT_EQ(rows(10).size(), 1u);
  KivDebugWindowSetState(0);
  EXPECT_EQ(KivDebugPrintf(10, nullptr, "heard"), 1);
  EXPECT_EQ(rows(10).size(), 2u);

  // BeginUpdate marks a window frozen until EndUpdate; an unknown key gives 0.
  EXPECT_EQ(KivBeginUpdate(10), 1);
  EXPECT_EQ(KivBeginUpdate(99), 0);
  ASSERT_TRUE(dbg::window_view(10, &v));
  EXPECT_TRUE(v.frozen);
  EXPECT_EQ(KivEndUpdate(10), 1);
  ASSERT_TRUE(dbg::window_view(10, &v));
  EXPECT_FALSE(v.frozen);

  // Deleting the log empties the rows but keeps the window; deleting the window makes later prints
  // to its key fail with 0.
  EXPECT_EQ(KivDebugWindowDeleteLog(10), 1);
  EXPECT_TRUE(rows(10).empty());
  EXPECT_EQ(KivDebugWindowDeleteLog(99), 0);
  EXPECT_EQ(KivDebugWindowDelete(20), 1);
  EXPECT_EQ(KivDebugWindowDelete(20), 0);
  EXPECT_EQ(KivDebugPrintf(20, "head", "gone"), 0);
  // The system window, made at start, comes last because it is the oldest.
  EXPECT_EQ(dbg::window_keys(), (std::vector<int>{30, 10, 0}));  // newest first
}

TEST_F(DebugMode, LongLinesAreCutAtACharacterAndNeverBlock) {
  start(1);
  // Only log text written after this point is compared, so start-up lines do not matter.
  const size_t before = slurp(report("log.txt")).size();
  ASSERT_EQ(KivDebugWindowCreate(16, "output", 1), 1);
  // 'a' then double-byte characters: the limit falls inside one of them.
  std::string text = "a";
  while (text.size() < 5000) text += "表";
  // Printed twice so the log check below shows the over-length line is written once, not once per
  // cut.
  EXPECT_EQ(KivDebugPrintf(16, nullptr, "%s", text.c_str()), 1);
  EXPECT_EQ(KivDebugPrintf(16, nullptr, "%s", text.c_str()), 1);
  const auto out = rows(16);
  ASSERT_EQ(out.size(), 2u);
  // Each double-byte character starts at an odd byte, so the cut stops after 'a' and 1023 of them
  // rather than split the next one.
  EXPECT_EQ(out[0].first.size(), 2047u);  // 1 + 1023 whole characters
  EXPECT_TRUE(out[0].first == text.substr(0, 2047));

  EXPECT_EQ(KivErrorLogPrintf("%s", text.c_str()), 1);
  EXPECT_EQ(KivErrorLogPrintfBasic("%s", text.c_str()), 1);
  // The log is UTF-8, so the expected lines below are built from the UTF-8 form of the same
  // character.
  const std::string log = slurp(report("log.txt")).substr(before);
  // Once: the first cut print; then the two error-log lines, cut as well.
  const std::string wide = u8(u8"表");
  std::string long_line = "a", basic_line = "a";
  for (int i = 0; i < 1023; ++i) long_line += wide;
  // The basic variant cuts shorter: 'a' and 511 characters.
  for (int i = 0; i < 511; ++i) basic_line += wide;
  EXPECT_TRUE(log == "print string count over\r\n" + long_line + "\r\n" + basic_line + "\r\n") << log.size();

  // The cut itself, at the edges.
  EXPECT_EQ(dbg::cut_length("abc", 3, 2), 2u);
  // A limit of 1 falls between the two bytes of the first character, so nothing is kept.
  EXPECT_EQ(dbg::cut_length("\x95\x5C"
                            "b",
                            3, 1),
            0u);
  // Limit 2 would split the character after 'a', so only 'a' stays; limit 3 keeps the whole
  // character.
  EXPECT_EQ(dbg::cut_length("a\x95\x5C", 3, 2), 1u);
  EXPECT_EQ(dbg::cut_length("a\x95\x5C", 3, 3), 3u);
}

TEST_F(DebugMode, LinesFromTwoThreadsStayWhole) {
  start(1);
  ASSERT_EQ(KivDebugWindowCreate(10, "trace", 1), 1);
  int cells[64] = {};
  KivDebugSetData(0, cells, 64);  // the frame step copies while others print
  // Each line is a tag, a four-digit count, a dash and eight more tags: 14 characters, so a line
  // mixing both threads shows in the length or tag checks.
  auto printer = [](char tag) {
    for (int i = 0; i < 2000; ++i)
      KivDebugPrintf(10, nullptr, "%c%04d-%c%c%c%c%c%c%c%c", tag, i, tag, tag, tag, tag, tag, tag, tag, tag);
  };
  std::thread a(printer, 'a'), b(printer, 'b');
  // The main thread steps frames and writes the watched cells while both printers run.
  for (int i = 0; i < 200; ++i) {
    cells[i % 64] = i;
    kiv::debug::frame_step();
  }
  a.join();
  b.join();
  // Two threads of 2000 prints each; no row may be lost.
  EXPECT_EQ(rows(10).size(), 4000u);
  std::istringstream in(slurp(report("trace.txt")));
  std::string line;
  int lines = 0;
  while (std::getline(in, line)) {
    ++lines;
    // getline drops the LF and keeps the CR of each CRLF line.
    ASSERT_EQ(line.size(), 15u) << line;  // 14 characters and the CR
    // The eight characters after the dash must all equal the line's first tag, so no line holds
    // text from both threads.
    EXPECT_EQ(line.substr(6, 8), std::string(8, line[0])) << line;
  }
  EXPECT_EQ(lines, 4000);
}

TEST_F(DebugMode, PostingKeysAreNeverWritten) {
  start(1);
  ASSERT_EQ(KivDebugWindowCreate(10, "history", 1), 1);
  // The value after set_tweet_key and get_tweet_key becomes **** in rows and file alike, and in
  // the error log below.
  KivDebugPrintf(10, nullptr, "set_tweet_key %d, %s", 1, "consumer-secret");
  KivDebugPrintf(10, nullptr, "get_tweet_key %d, %s", 2, "token-secret");
  // Longer than set_tweet_key but sharing its start: only the exact word is masked.
  KivDebugPrintf(10, nullptr, "set_tweet_keyboard %d", 3);  // another name: kept
  KivErrorLogPrintf("set_tweet_key %d, %s", 1, "consumer-secret");
  const std::string file = slurp(report("history.txt"));
  EXPECT_EQ(file, "set_tweet_key ****\r\nget_tweet_key ****\r\nset_tweet_keyboard 3\r\n");
  EXPECT_EQ(rows(10)[0].first, "set_tweet_key ****");
  EXPECT_EQ(slurp(report("log.txt")).find("secret"), std::string::npos);
}

TEST_F(DebugMode, WatchShowsTheCellsAndEditsLandAtTheFrameStep) {
  start(1);
  ASSERT_EQ(KivDebugWindowCreate(11, "user", 3), 1);
  int cells[4] = {5, 6, 7, 8};
  // KivDebugSetData returns 0 whether the key exists or not, so its result tells nothing.
  EXPECT_EQ(KivDebugSetData(11, cells, 4), 0);  // 0 even on success
  EXPECT_EQ(KivDebugSetData(99, cells, 4), 0);
  int shown = 0;
  // watch_value reads the copy taken at the last frame step, not the cells; index 4 is past the
  // four watched cells.
  ASSERT_TRUE(dbg::watch_value(11, 2, &shown));
  EXPECT_EQ(shown, 7);
  EXPECT_FALSE(dbg::watch_value(11, 4, &shown));
  // A values window shows one row per cell: the index as text beside the value.
  auto labels = rows(11);
  ASSERT_EQ(labels.size(), 4u);
  EXPECT_EQ(labels[3].first, "3");
  EXPECT_EQ(labels[3].second, "8");

  cells[2] = 70;  // the script changes the cell
  ASSERT_TRUE(dbg::watch_value(11, 2, &shown));
  EXPECT_EQ(shown, 7);  // shown from the last frame's copy
  dbg::frame_step();
  ASSERT_TRUE(dbg::watch_value(11, 2, &shown));
  EXPECT_EQ(shown, 70);

  // edit_watch only queues the write and refuses an index past the cells or a key without a watch;
  // the cells change at the next frame step.
  EXPECT_TRUE(dbg::edit_watch(11, 1, -12));
  EXPECT_FALSE(dbg::edit_watch(11, 4, 1));
  EXPECT_FALSE(dbg::edit_watch(12, 0, 1));
  EXPECT_EQ(cells[1], 6);  // not before the frame thread's step
  dbg::frame_step();
  EXPECT_EQ(cells[1], -12);
  ASSERT_TRUE(dbg::watch_value(11, 1, &shown));
  EXPECT_EQ(shown, -12);

  // Unwatched (the engine does this before its areas go): a pending edit is
  // dropped instead of reaching whatever is there next.
  EXPECT_TRUE(dbg::edit_watch(11, 0, 99));
  // A null area with count 0 removes the watch and its queued edit, so cells[0] keeps 5 and
  // nothing is left to read.
  EXPECT_EQ(KivDebugSetData(11, nullptr, 0), 0);
  dbg::frame_step();
  EXPECT_EQ(cells[0], 5);
  EXPECT_FALSE(dbg::watch_value(11, 0, &shown));
}

TEST_F(DebugMode, PlacesSurviveARestartAndNegativeOnesBecomeZero) {
  // [DebugWindow] holds the console's place; another section, named after a window's title, holds
  // the place of the window created with that title.
  std::ofstream(folder_.path() + "/setting.ini")
      << "[DebugWindow]\r\nx=-40\r\ny=25\r\n[note]\r\nx=300\r\ny=-1\r\nw=400\r\nh=200\r\n";
  start(1);
  // The file's x of -40 is read as 0; y keeps its 25.
  EXPECT_EQ(dbg::console_place().x, 0);
  EXPECT_EQ(dbg::console_place().y, 25);
  EXPECT_EQ(dbg::console_place().w, 285);  // not in the file: the default
  ASSERT_EQ(KivDebugWindowCreate(5, "note", 2), 1);
  dbg::WindowView v;
  ASSERT_TRUE(dbg::window_view(5, &v));
  EXPECT_EQ(v.place.x, 300);
  EXPECT_EQ(v.place.y, 0);
  EXPECT_EQ(v.place.w, 400);
  // Places set now are written at stop and read back by the next start.
  dbg::set_console_place({11, 12, 300, 60});
  dbg::set_window_place(5, {21, 22, 230, 240});
  stop();
  start(1);
  EXPECT_EQ(dbg::console_place().x, 11);
  EXPECT_EQ(dbg::console_place().h, 60);
  // Created again with the same title, the window takes the place saved for it.
  ASSERT_EQ(KivDebugWindowCreate(5, "note", 2), 1);
  ASSERT_TRUE(dbg::window_view(5, &v));
  EXPECT_EQ(v.place.x, 21);
  EXPECT_EQ(v.place.y, 22);
  EXPECT_EQ(v.place.w, 230);
  EXPECT_EQ(v.place.h, 240);
}

TEST_F(DebugMode, LeaksAreReportedInTheLogAtTheEnd) {
  start(1);
  // Freed only after stop, so the block is still live when KivUninit writes its leak line, and the
  // test itself leaks nothing.
  void* kept = KivMemoryAlloc(64, 0);
  ASSERT_NE(kept, nullptr);
  stop();
  KivMemoryFree(kept);
  EXPECT_NE(slurp(report("log.txt")).find(u8(u8"メモリの解放忘れが 1 個あります\r\n")), std::string::npos);
}

TEST_F(DebugMode, OutsideDebugModeEverythingIsSilent) {
  // With debug mode off nothing is shown or written; the fixed results are pinned below: create,
  // delete and SetData give 0, printing, updates and the error-log calls give 1.
  start(0);
  EXPECT_EQ(KivDebugIs(), 0);
  EXPECT_EQ(KivDebugWindowCreate(10, "履歴", 1), 0);
  EXPECT_EQ(KivDebugPrintf(10, nullptr, "x"), 1);
  EXPECT_EQ(KivDebugPrintf(0, nullptr, "x"), 1);
  int cell = 1;
  EXPECT_EQ(KivDebugSetData(11, &cell, 1), 0);
  EXPECT_EQ(KivDebugWindowDelete(10), 0);
  EXPECT_EQ(KivDebugWindowDeleteLog(10), 0);
  EXPECT_EQ(KivBeginUpdate(10), 1);
  EXPECT_EQ(KivEndUpdate(10), 1);
  EXPECT_EQ(KivErrorLogPrintf("x"), 1);
  EXPECT_EQ(KivErrorLogPrintfBasic("x"), 1);
  EXPECT_EQ(KivErrorLogPuts(), 1);
  EXPECT_TRUE(dbg::window_keys().empty());
  // Left live across stop as in the leak test, yet no report appears.
  void* kept = KivMemoryAlloc(64, 0);  // no leak report either
  ASSERT_NE(kept, nullptr);
  stop();
  KivMemoryFree(kept);
  EXPECT_FALSE(exists(folder_.path() + "/_KIV_DEBUG_REPORT_"));
  EXPECT_FALSE(exists(folder_.path() + "/setting.ini"));
}

}  // namespace
