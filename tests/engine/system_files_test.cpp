// File, ini, folder and data-file commands on the real platform library
// (KivInit with the dummy video driver, the program folder as the search
// folder), under the path policy: scenario programs run by the real VM.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_folder.h"
#include "support/vm_harness.h"
#include "system/paths.h"
#include "system/system.h"

namespace {

using rovel_test::TempFolder;
using rovel_test::utf8;
using rovel_test::VmHarness;

// Given to KivInit as start_proc, so the library has a start procedure that does no work and
// returns 1.
int start_nothing() { return 1; }

std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty string, which the polling loop below treats as no
  // lines yet.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The lines of a text, sorted.
std::vector<std::string> sorted_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Sorted so launches finishing in either order compare equal.
  std::sort(lines.begin(), lines.end());
  return lines;
}

bool exists(const std::string& path) {
  struct stat st;
  // lstat, so a symlink counts as present even when its target is missing.
  return ::lstat(path.c_str(), &st) == 0;
}

// The window's title, read through the library's own SDL.
std::string window_title() {
  // RTLD_NOLOAD returns only an SDL already loaded by the platform library and never loads another
  // copy, so the title comes from the same SDL that owns the window.
  void* sdl = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
  if (!sdl) return "(no SDL)";
  auto get = reinterpret_cast<const char* (*)(void*)>(dlsym(sdl, "SDL_GetWindowTitle"));
  void* window = KivGetWindowHandle();
  const std::string title = get && window ? get(window) : "(no window)";
  // Balances the reference the dlopen above took.
  dlclose(sdl);
  // Titles are compared as the script spells them.
  std::string sjis;
  // If the conversion fails the UTF-8 title is returned as it is.
  return rovel::utf8_to_cp932(title, &sjis) ? sjis : title;
}

class SystemFiles : public ::testing::Test {
 protected:
  // Binds the harness once for the whole suite.
  static void SetUpTestSuite() { ASSERT_TRUE(VmHarness::bind()); }

  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    // Overwrite flag 0 keeps an audio driver already chosen in the environment.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("KIV_MSGBOX", "ok", 1);
    unsetenv("KIV_AUTOMATION");
    KivSystemParameters p;
    KivDefaultCreate(&p);
    p.start_proc = start_nothing;
    // The 3D flag is cleared and both sizes set to 320 x 240 before KivInit.
    p.system_flags &= ~kKivFlag3D;
    p.client_width = p.screen_width = 320;
    p.client_height = p.screen_height = 240;
    // The program folder is passed as instance; the assert after KivInit checks it becomes the
    // library's file path, the folder scripts read from.
    p.instance = const_cast<char*>(program_.path().c_str());
    ASSERT_EQ(1, KivInit(&p));
    // Set only after KivInit succeeds, so TearDown calls KivUninit only for a started library.
    started_ = true;
    ASSERT_STREQ(KivGetFilePath(), program_.path().c_str());
    // Save-folder commands resolve against this copy in the VM context, a temporary folder of its
    // own.
    std::snprintf(vm_.ctx().data.save_folder, sizeof(vm_.ctx().data.save_folder), "%s", save_.path().c_str());
  }
  void TearDown() override {
    // The system state is released before the library is shut down.
    rovel::system_release(vm_.ctx());
    if (started_) KivUninit();
  }
  void run(const std::string& source) {
    ASSERT_TRUE(vm_.load(source, false));
    vm_.run();
  }
  // var reads string variable $n, temp reads T[k] of the VM.
  const char* var(int n) { return vm_.vm().strings[n]; }
  int32_t temp(int k) { return vm_.vm().temp_memory[k]; }

  TempFolder program_{"system_program"};
  TempFolder save_{"system_save"};
  VmHarness vm_;
  bool started_ = false;
};

TEST_F(SystemFiles, FoldersGoIntoStringVariables) {
  run(R"(
        get_save_folder $1 -> R1
        mov U[0], R1
        get_exe_folder $2 -> R1
        mov U[1], R1
        get_temp_folder $3 -> R1
        mov U[2], R1
        get_temp_folder $4 -> R1
        push 3
        call get_save_folder, R1
        mov U[3], R1
)");
  // get_save_folder and get_exe_folder give exactly the folders set up in SetUp, and each returns
  // 1.
  EXPECT_STREQ(var(1), save_.path().c_str());
  EXPECT_STREQ(var(2), program_.path().c_str());
  EXPECT_EQ(vm_.user(0), 1);
  EXPECT_EQ(vm_.user(1), 1);
  EXPECT_EQ(vm_.user(2), 1);
  // Pushing the integer 3 where a string variable belongs returns 0 and prints the type error
  // once.
  EXPECT_EQ(vm_.user(3), 0);
  EXPECT_EQ(vm_.count("Get Save Folder : string型以外の型を指定しました。"), 1);
  // The temporary folder is the run's own: made once, private, and gone
  // with the engine.
  const std::string temp = var(3);
  // A second get_temp_folder returns the same folder as the first.
  EXPECT_STREQ(var(4), temp.c_str());
  struct stat st;
  ASSERT_EQ(::stat(temp.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // After the release the temporary folder is gone.
  rovel::system_release(vm_.ctx());
  EXPECT_FALSE(exists(temp));
}

TEST_F(SystemFiles, IniValuesRoundTripInTheSaveFolder) {
  // The ini sits in the program folder, named in upper case, with CRLF lines, a comment and a
  // second section holding the same key.
  program_.write("GAME.INI",
                 "; settings\r\n[Sound]\r\nBGMVolume = 55\r\nBGM=\"70\"  \r\n[Other]\r\nBGM=1\r\n");
  run(
      utf8(u8R"(
        strcpy $1, "game.ini", -1
        get_private_profile_string "Sound", "BGM", "none", $2, $1 -> R1
        mov U[0], R1
        get_private_profile_int "Sound", "bgmvolume", -1, $1 -> R1
        mov U[1], R1
        get_private_profile_int "Sound", "Missing", -1, $1 -> R1
        mov U[2], R1
        get_private_profile_string "Nothing", "BGM", "既定", $3, $1 -> R1
        mov U[3], R1
        strcpy $4, "opt.ini", -1
        write_private_profile_string "Sound", "BGM", "80", $4 -> R1
        mov U[4], R1
        write_private_profile_int "Sound", "Volume", -12, $4 -> R1
        get_private_profile_string "Sound", "BGM", "", $5, $4 -> R1
        mov U[5], R1
        get_private_profile_int "Sound", "Volume", 0, $4 -> R1
        mov U[6], R1
        strcpy $6, "..\\opt.ini", -1
        write_private_profile_string "Sound", "BGM", "1", $6 -> R1
        mov U[7], R1
        push $4
        push 7                    ; no string variable
        push "x"
        push "BGM"
        push "Sound"
        call get_private_profile_string, R1
        mov U[8], R1
)"));
  // Quotes and trailing blanks are stripped, so BGM="70" reads as "70" and the call returns its
  // length 2; "bgmvolume" is found whatever its case and despite spaces around "=", and only
  // inside [Sound].
  EXPECT_STREQ(var(2), "70");
  EXPECT_EQ(vm_.user(0), 2);
  EXPECT_EQ(vm_.user(1), 55);
  EXPECT_EQ(vm_.user(2), -1);
  // A missing section copies the default and returns its length, 4.
  EXPECT_STREQ(var(3), "既定");
  EXPECT_EQ(vm_.user(3), 4);
  EXPECT_EQ(vm_.user(4), 1);
  // A written value reads back; it is stored quoted as BGM="80", and the integer write stores
  // Volume=-12.
  EXPECT_STREQ(var(5), "80");
  EXPECT_EQ(vm_.user(5), 2);
  EXPECT_EQ(vm_.user(6), -12);
  // File references are upper-cased; the file is in the save folder.
  const std::string written = save_.read("OPT.INI");
  EXPECT_NE(written.find("BGM=\"80\""), std::string::npos) << written;
  EXPECT_NE(written.find("Volume=-12"), std::string::npos) << written;
  // A path climbing out of the save folder writes nothing and returns 0.
  EXPECT_EQ(vm_.user(7), 0);
  EXPECT_FALSE(exists(std::filesystem::path(save_.path()).parent_path() / "OPT.INI"));
  // A non-string destination here returns -1, unlike the 0 that get_save_folder returns for the
  // same mistake.
  EXPECT_EQ(vm_.user(8), -1);
  EXPECT_EQ(vm_.count("get_private_profile_string はstring型を指定していません。"), 1);
}

TEST_F(SystemFiles, WritesStayInsideTheSaveAndTemporaryFolders) {
  program_.write("KEEP.TXT", "keep");
  save_.write("old.txt", "old");
  save_.write("gone.txt", "x");
  save_.write("other.txt", "other");
  // The file one level above the save folder is removed first, so a leftover from an earlier run
  // cannot fail the check.
  const std::string outside = std::filesystem::path(save_.path()).parent_path().string() + "/outside_h20.txt";
  ::unlink(outside.c_str());
  run(
      utf8(u8R"(
        get_save_folder $1
        strcat $1, "\\"
        strcpy $2, $1, -1
        strcat $2, "gone.txt"
        file_delete $2 -> R1
        mov U[0], R1
        file_delete $2 -> R1      ; already gone
        mov U[1], R1
        get_exe_folder $3
        strcat $3, "\\KEEP.TXT"
        file_delete $3 -> R1      ; the program folder is read-only to scripts
        mov U[2], R1
        strcpy $4, $1, -1
        strcat $4, "new.txt"
        strcpy $5, $1, -1
        strcat $5, "old.txt"
        file_rename $4, $5 -> R1
        mov U[3], R1
        strcpy $6, $1, -1
        strcat $6, "..\\outside_h20.txt"
        file_rename $6, $4 -> R1
        mov U[4], R1
        strcpy $7, "C:\\Windows\\x.txt", -1
        file_delete $7 -> R1
        mov U[5], R1
        strcpy $8, "/etc/hostname", -1
        file_delete $8 -> R1
        mov U[6], R1
        strcpy $9, $1, -1
        strcat $9, "表ソ.txt"
        strcpy $10, "a\\\"b\\nソ\\n表\\\"", -1
        text_file_save $9, $10 -> R1
        mov U[7], R1
        text_file_save $9, $10 -> R1
        text_file_save $6, $10 -> R1
        mov U[8], R1
        text_file_save "log.txt", $10 -> R1   ; relative: the save folder
        mov U[9], R1
        text_file_save "log2.txt", "text" -> R1   ; no string variable: no content
        mov U[10], R1
        get_temp_folder $11
        strcat $11, "\\shot.txt"
        text_file_save $11, $10 -> R1
        mov U[11], R1
        strcpy $12, $1, -1
        strcat $12, "other.txt"
        file_rename $12, $4 -> R1     ; onto an existing file: refused
        mov U[12], R1
)"));
  // Deleting returns 1 the first time and 0 once the file is gone; the program folder, a Windows
  // drive path and an absolute POSIX path are all refused with 0.
  EXPECT_EQ(vm_.user(0), 1);
  EXPECT_FALSE(exists(save_ / "gone.txt"));
  EXPECT_EQ(vm_.user(1), 0);
  EXPECT_EQ(vm_.user(2), 0);
  EXPECT_TRUE(exists(program_ / "KEEP.TXT"));
  // file_rename takes the new name first and the existing file second: new.txt now holds what
  // old.txt held.
  EXPECT_EQ(vm_.user(3), 1);
  EXPECT_EQ(save_.read("new.txt"), "old");
  // Renaming new.txt out of the save folder is refused, and new.txt stays.
  EXPECT_EQ(vm_.user(4), 0);
  EXPECT_FALSE(exists(outside));
  EXPECT_TRUE(exists(save_ / "new.txt"));
  EXPECT_EQ(vm_.user(5), 0);
  EXPECT_EQ(vm_.user(6), 0);
  // \" and \n converted; the 0x5C second bytes of ソ and 表 left alone, in
  // the content and in the file name.
  const std::string expected = "a\"b\r\nソ\r\n表\"";
  // text_file_save returns the bytes written, and a second save to the same file appends, so it
  // holds the text twice.
  EXPECT_EQ(vm_.user(7), static_cast<int32_t>(expected.size()));
  EXPECT_EQ(save_.read(utf8(u8"表ソ.txt")), expected + expected);
  EXPECT_EQ(vm_.user(8), 0);
  EXPECT_EQ(vm_.user(9), static_cast<int32_t>(expected.size()));
  EXPECT_EQ(save_.read("log.txt"), expected);  // a text names the file as it is spelled
  // A string literal instead of a string variable writes nothing and returns 0; the temporary
  // folder accepts a save just as the save folder does.
  EXPECT_EQ(vm_.user(10), 0);
  EXPECT_EQ(vm_.user(11), static_cast<int32_t>(expected.size()));
  // Renaming onto the existing other.txt is refused, and both files keep their contents.
  EXPECT_EQ(vm_.user(12), 0);
  EXPECT_EQ(save_.read("new.txt"), "old");
  EXPECT_EQ(save_.read("other.txt"), "other");
  struct stat st;
  ASSERT_EQ(::stat((save_ / "log.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // a new file is the player's alone
  EXPECT_GE(vm_.count("Can't Delete /etc/hostname"), 1);
}

// The save folder and the temporary folder themselves are no place to
// write: renamed into the temporary folder (removed at exit) the save
// folder would take every save with it. Every writing command is refused
// either folder, spelled with or without its separator, and both stay.
TEST_F(SystemFiles, TheFoldersThemselvesAreNoPlaceToWrite) {
  // A slot file whose content must survive every command below.
  save_.write("save000.dat", "slot");
  struct Command {
    const char* name;
    std::string call;  // $1 is the folder, $2 a file in the temporary folder
  };
  const Command commands[] = {
      {"file_delete", "file_delete $1 -> R1"},
      {"file_rename (old)", "file_rename $2, $1 -> R1"},
      {"file_rename (new)", "file_rename $1, $3 -> R1"},
      {"text_file_save", "text_file_save $1, $4 -> R1"},
  };
  // Counts refusal lines printed so far across runs, so each run is checked for adding at least
  // one.
  const auto refusals = [&] {
    int n = 0;
    for (const auto& p : vm_.printed()) n += p.text.find(" : path refused [") != std::string::npos;
    return n;
  };
  for (const char* folder : {"get_save_folder $1", "get_temp_folder $1"}) {
    for (const char* separator : {"", "\\"}) {
      for (const Command& c : commands) {
        SCOPED_TRACE(std::string(folder) + " " + separator + " " + c.name);
        // Rewritten before each run so every command starts from the same files.
        save_.write("spare.txt", "spare");
        const int refused = refusals();
        // 16 runs: two folders, two spellings, four commands. The separator is doubled because
        // inside a script string "\\" stands for one backslash; R1 is preset to 7, so a 0 in U[0]
        // must come from the command.
        run(std::string(R"(
        get_temp_folder $2
        strcat $2, "\\x"
        get_save_folder $3
        strcat $3, "\\spare.txt"
        strcpy $4, "text", -1
        )") + folder + "\n        strcat $1, \"" + separator + separator + "\"\n        mov R1, 7\n        " +
            c.call + "\n        mov U[0], R1\n");
        EXPECT_EQ(vm_.user(0), 0);
        EXPECT_GT(refusals(), refused);
        EXPECT_EQ(save_.read("save000.dat"), "slot") << "the save folder is where it was";
        const std::string temp = vm_.ctx().utility.temp_folder;
        struct stat st;
        // The temporary folder must also still be a directory after each command.
        EXPECT_TRUE(::stat(temp.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) << temp;
      }
    }
  }
}

TEST_F(SystemFiles, ReadsMayUseTheProgramFolderButNotTheRest) {
  program_.write("HERE.TXT", "x");
  save_.write("SAVED.TXT", "x");
  run(R"(
        strcpy $1, "here.txt", -1
        file_exist $1 -> R1
        mov U[0], R1
        file_exist "missing.txt" -> R1
        mov U[1], R1
        file_exist "/etc/passwd" -> R1
        mov U[2], R1
        file_exist "..\\etc\\passwd" -> R1
        mov U[3], R1
        get_save_folder $2
        strcat $2, "\\SAVED.TXT"
        file_exist $2 -> R1
        mov U[4], R1
)");
  EXPECT_EQ(vm_.user(0), 1);
  EXPECT_EQ(vm_.user(1), 0);
  EXPECT_EQ(vm_.user(2), 0);
  EXPECT_EQ(vm_.user(3), 0);
  EXPECT_EQ(vm_.user(4), 1);
  EXPECT_EQ(vm_.count("file_exist : path refused [/etc/passwd]"), 1);
}

TEST_F(SystemFiles, DataFilesReadThroughCheckedHandles) {
  // Six items: 1, "ab", 3, -7, a two-byte string and a 600-character string; the comment line and
  // the blank line are skipped.
  program_.write("DATA.TXT", "// numbers and a string\r\n1, \"ab\", 3\r\n\r\n  -7 , \"\x95\x5C\"\r\n\"" +
                                 std::string(600, 'q') + "\"\r\n");
  run(R"(
        strcpy $1, "data.txt", -1
        open_file $1 -> R10
        mov U[0], R10
        read_file R10, 0, 3 -> R1
        mov U[1], R1
        file_string R10, T[1], $2
        read_file R10, 250, 10 -> R1      ; past the 256 words
        mov U[2], R1
        read_file R10, 3, 4 -> R1         ; past the six numbers
        mov U[3], R1
        read_file R10, 3, 2 -> R1
        mov U[4], R1
        file_string R10, T[4], $3
        read_file R10, 5, 1 -> R1
        file_string R10, T[5], $4
        set_file_pointer R10, 1, 0
        read_file R10, 10, 1 -> R1
        mov U[5], R1
        set_file_pointer R10, -3, 1       ; before the start: refused
        set_file_pointer R10, 100, 0      ; past the numbers: refused
        read_file R10, 11, 1 -> R1
        read_file R10, -1, 1 -> R1
        mov U[6], R1
        read_file R10, 0, -1 -> R1
        mov U[7], R1
        file_string R10, 0x80001000, $5   ; a pool offset past the pool
        file_string R10, 7, $5            ; not a pool reference
        read_file 0, 0, 1 -> R1
        read_file 12345, 0, 1 -> R1
        mov U[8], R1
        close_file R10
        read_file R10, 0, 1 -> R1
        close_file R10
        strcpy $6, "nothing.txt", -1
        open_file $6 -> R1
        mov U[9], R1
)");
  // open_file gives handle 1; read_file R10, 0, 3 puts the first three items in T[0..2], a string
  // as a pool reference with the high bit set, 0x80000000 for "ab".
  EXPECT_EQ(vm_.user(0), 1);
  EXPECT_EQ(vm_.user(1), 1);
  EXPECT_EQ(temp(0), 1);
  EXPECT_EQ(static_cast<uint32_t>(temp(1)), 0x80000000u);
  EXPECT_EQ(temp(2), 3);
  EXPECT_STREQ(var(2), "ab");
  // Reads past the 256 words or past the six items return 0 and leave the pointer alone, so the
  // next read 3, 2 still gets items 3 and 4: -7 and the two-byte string.
  EXPECT_EQ(vm_.user(2), 0);
  EXPECT_EQ(vm_.user(3), 0);
  EXPECT_EQ(vm_.count("read_file eof"), 4);
  EXPECT_EQ(vm_.user(4), 1);
  EXPECT_EQ(temp(3), -7);
  // The second byte 0x5C is kept as it is.
  EXPECT_STREQ(var(3), "\x95\x5C");
  // The 600-character token is cut to 512 characters, the variable to 254.
  EXPECT_EQ(std::string(var(4)), std::string(254, 'q'));
  // set_file_pointer R10, 1, 0 goes back to item 1, so T[10] gets the reference of "ab"; the two
  // refused seeks leave the pointer after it, so T[11] gets 3.
  EXPECT_EQ(vm_.user(5), 1);
  EXPECT_EQ(static_cast<uint32_t>(temp(10)), 0x80000000u);
  EXPECT_EQ(static_cast<uint32_t>(temp(11)), 3u);
  // A negative index or a negative count also returns 0.
  EXPECT_EQ(vm_.user(6), 0);
  EXPECT_EQ(vm_.user(7), 0);
  EXPECT_EQ(vm_.count("set_file_pointer eof"), 2);
  EXPECT_EQ(vm_.count("file_string not string 0x80001000"), 1);
  EXPECT_EQ(vm_.count("file_string not string 0x00000007"), 1);
  EXPECT_EQ(vm_.user(8), 0);
  // Handle 0, the unknown 12345 and the closed handle are each refused, and closing twice is
  // reported once.
  EXPECT_EQ(vm_.count("read_file not handle"), 3);
  EXPECT_EQ(vm_.count("close_file not handle"), 1);
  EXPECT_EQ(vm_.user(9), 0);
  // The failed open returns 0 and names the file in upper case.
  EXPECT_EQ(vm_.count("open_file error : NOTHING.TXT"), 1);
}

TEST_F(SystemFiles, WindowTextYieldsAndTouchIsAbsent) {
  ASSERT_TRUE(vm_.load(utf8(u8R"(
        set_window_text "題名"
        mov U[0], 1
        set_window_text none
        mov U[1], 1
        is_touch -> R1
        mov U[2], R1
)"),
                       false));
  // Runs a single slice; set_window_text ends it, so U[0] is still 0 while the title is already
  // set.
  rovel::vm_run_slice(vm_.ctx());
  EXPECT_EQ(vm_.user(0), 0);  // the title ends the slice
  EXPECT_EQ(window_title(), "題名");
  vm_.run();
  // set_window_text none leaves the title unchanged.
  EXPECT_EQ(window_title(), "題名");
  EXPECT_EQ(vm_.user(0), 1);
  EXPECT_EQ(vm_.user(1), 1);
  // is_touch returns 0 and prints once that touch is not available.
  EXPECT_EQ(vm_.user(2), 0);
  EXPECT_EQ(vm_.count("is_touch Touch is not alive."), 1);
  EXPECT_EQ(vm_.user(4), 0);
  // debug_set_title: the caption, the expanded text, or both.
  std::snprintf(vm_.ctx().data.caption, sizeof(vm_.ctx().data.caption), "Game");
  const rovel::SystemPlatform saved = rovel::system_platform();
  // Mode 0 gives the caption, 1 the expanded text ("&m[3]" with U[3] = 7 gives the full-width
  // "７"), 2 both joined by " - ".
  const std::pair<const char*, std::string> cases[] = {
      {"debug_set_title none, 0", "Game"},
      {"debug_set_title \"&m[3]\", 1", "７"},
      {"debug_set_title \"x\", 2", "Game - x"},
  };
  for (int debug : {0, 1}) {
    // debug_is is replaced to force each state; with it returning 0 the title stays "before".
    rovel::system_platform().debug_is = debug ? [] { return 1; } : [] { return 0; };
    for (const auto& [line, title] : cases) {
      KivWindowSetText("before");
      ASSERT_TRUE(vm_.load("        mov U[3], 7\n        " + std::string(line) + "\n", false));
      vm_.run();
      EXPECT_EQ(window_title(), debug ? title : "before") << line;
    }
  }
  // The saved hooks are put back so later tests get the real platform.
  rovel::system_platform() = saved;
}

TEST_F(SystemFiles, KeyAndMetricQueries) {
  run(R"(
        get_system_metrics 43 -> R1
        mov U[0], R1
        get_system_metrics 999 -> R1
        mov U[1], R1
        mov R1, 7
        get_async_key 0x41 -> R1
        mov U[2], R1
)");
  // 43 returns 3 and an unknown 999 returns 0; get_async_key writes 0 over the preset 7 in R1; the
  // 43 query is printed with its result.
  EXPECT_EQ(vm_.user(0), 3);
  EXPECT_EQ(vm_.user(1), 0);
  EXPECT_EQ(vm_.user(2), 0);
  EXPECT_EQ(vm_.count("[3]get_system_metrics 43"), 1);
}

TEST_F(SystemFiles, SystemPathComesFromTheArchiveList) {
  std::filesystem::create_directories(program_ / "data");
  std::filesystem::create_directories(program_ / "second");
  // The list names "first" and "second"; only second holds INB.TXT.
  program_.write("data/archive.dat", "first,second\r\n");
  program_.write("second/INB.TXT", "x");
  run(R"(
        file_exist "inb.txt" -> R1
        mov U[0], R1
        set_system_path 1
        file_exist "inb.txt" -> R1
        mov U[1], R1
        set_system_path 7
        mov U[2], 1
)");
  // Without a system path inb.txt is not found in the program folder; set_system_path 1 picks
  // "second", the entry at index 1.
  EXPECT_EQ(vm_.user(0), 0);
  EXPECT_EQ(vm_.user(1), 1);
  EXPECT_EQ(vm_.user(2), 1);  // the script goes on after the error
  EXPECT_EQ(vm_.count("set_system_path 7"), 1);
  int internal_errors = 0;
  for (const auto& p : vm_.printed()) internal_errors += p.text.find("内部エラー") != std::string::npos;
  // The out-of-range index prints exactly one internal-error line.
  EXPECT_EQ(internal_errors, 1);
}

// app_exec with a recording launcher on PATH.
TEST_F(SystemFiles, AppExecOpensOnlyWebAddressesAndTheGamesFiles) {
  TempFolder bin{"system_bin"};
  const std::string record = bin / "record.txt";
  // Fake launcher appending its argument count, its first argument and its working folder, one
  // line per launch.
  bin.write("xdg-open", "#!/bin/sh\nprintf '%s|%s|%s\\n' \"$#\" \"$1\" \"$(pwd)\" >> \"" + record + "\"\n");
  ::chmod((bin / "xdg-open").c_str(), 0755);
  program_.write("read me;x.txt", "x");
  const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  // Put first on PATH so the engine finds the fake launcher.
  setenv("PATH", (bin.path() + ":" + saved_path).c_str(), 1);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  run(R"(
        strcpy $1, "file:///etc/passwd", -1
        app_exec $1
        strcpy $1, "..\\..\\etc\\passwd", -1
        app_exec $1
        strcpy $1, "/etc/passwd", -1
        app_exec $1
        strcpy $1, "missing.txt", -1
        app_exec $1
        strcpy $1, "https://example.invalid/a b;echo x", -1
        app_exec $1
        strcpy $1, "read me;x.txt", -1
        app_exec $1
)");
  std::string lines;
  // Polls up to 100 × 50 ms for the two expected launches, then waits 200 ms more so a third,
  // unexpected line would also be seen.
  for (int i = 0; i < 100; ++i) {
    lines = read_whole(record);
    if (std::count(lines.begin(), lines.end(), '\n') >= 2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  lines = read_whole(record);
  setenv("PATH", saved_path.c_str(), 1);
  char after[4096];
  ASSERT_NE(getcwd(after, sizeof(after)), nullptr);
  EXPECT_STREQ(after, cwd);  // the process never changes its folder
  char real_program[4096];
  // The launcher's working folder is compared with the resolved program folder.
  ASSERT_NE(realpath(program_.path().c_str(), real_program), nullptr);
  const std::string folder = real_program;
  // Each launch runs on its own; they may finish in either order.
  const std::vector<std::string> expected = {"1|" + folder + "/read me;x.txt|" + folder,
                                             "1|https://example.invalid/a b;echo x|" + folder};
  EXPECT_EQ(sorted_lines(lines), expected) << lines;
  // A file URL, an absolute path, a climbing relative path and a missing file are each refused and
  // reported.
  EXPECT_EQ(vm_.count("app_exec refused [file:///etc/passwd]"), 1);
  EXPECT_EQ(vm_.count("app_exec refused [/etc/passwd]"), 1);
  EXPECT_EQ(vm_.count("app_exec refused [..\\..\\etc\\passwd]"), 1);
  EXPECT_EQ(vm_.count("app_exec refused [missing.txt]"), 1);
}

}  // namespace
