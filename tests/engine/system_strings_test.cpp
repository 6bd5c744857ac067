// String utilities, wsprint and the debug printf family, access records,
// the date, random and abs: scenario programs run by the real VM. Narrow
// literals here are Shift-JIS; program sources are UTF-8.
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "support/vm_harness.h"
#include "system/system.h"

namespace {

using rovel_test::utf8;
using rovel_test::VmHarness;

// Binds the harness once for the suite and restores system_platform after each test, so hooks a
// test sets (now, debug_is, interfaces) do not reach the next.
class SystemStrings : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(VmHarness::bind()); }
  void SetUp() override { saved_ = rovel::system_platform(); }
  void TearDown() override { rovel::system_platform() = saved_; }

  void run(const std::string& source) {
    ASSERT_TRUE(vm_.load(source));
    vm_.run();
  }
  const char* var(int n) { return vm_.vm().strings[n]; }

  VmHarness vm_;
  rovel::SystemPlatform saved_{};
};

// Every cut position of a text mixing single- and double-byte characters:
// the copy ends on the last whole character that fits.
TEST_F(SystemStrings, CopiesNeverSplitADoubleByteCharacter) {
  // The cumulative byte ends of whole characters are 0, 1, 3, 5, 6, 8, so whole[length] is the
  // largest not above length: length 4 gives 3, length 7 gives 6.
  const std::string text = "aア漢b字";  // bytes: 1, 2, 2, 1, 2
  const size_t whole[] = {0, 1, 1, 3, 3, 5, 6, 6, 8, 8};
  for (int length = 0; length <= 9; ++length) {
    run(utf8(u8"        strcpy $0, \"aア漢b字\", ") + std::to_string(length) + "\n");
    EXPECT_EQ(std::string(var(0)), text.substr(0, whole[length])) << "strcpy length " << length;
  }
  // A full variable takes no half character: 253 bytes leave room for one
  // byte, which a double-byte character does not fit in.
  run(
      utf8(u8R"(
        mov R1, 253
fill:   strcat $1, "z"
        sub R1, 1
        jz full, R1
        jmp fill
full:   strcat $1, "漢"
        strcpy $2, $1, -1
        strcat $2, "y漢"
)"));
  // The loop appends 253 "z" bytes as R1 counts 253 down to 0; "漢" is refused for lack of two
  // bytes, and "y漢" adds only "y" to the copy, reaching 254.
  EXPECT_EQ(std::strlen(var(1)), 253u);
  EXPECT_EQ(std::strlen(var(2)), 254u);
  EXPECT_EQ(var(2)[253], 'y');
}

TEST_F(SystemStrings, FileTextCommands) {
  run(
      utf8(u8R"(
        strcpy $1, "abc表", -1
        strlenf $1 -> R1
        mov U[0], R1              ; 5 bytes
        strcpy $2, "XY", -1
        strcatf $2, $1            ; a file reference's text is upper-cased
        strcpyf $3, $1, 4         ; four characters
        strcpyf $4, $1, -1
        strcpy $5, "BC", -1
        strstr $1, $5 -> R1
        mov U[1], R1
        strcpy $5, "\x5C", -1
        strstr $1, $5 -> R1       ; the trail byte of 表 is no backslash
        mov U[2], R1
        strcpy $5, "", -1
        strstr $1, $5 -> R1       ; the empty text occurs in any text
        mov U[6], R1
        strstr $5, $5 -> R1       ; even in the empty one
        mov U[7], R1
        strcpy $6, "x-42y", -1
        strgetcf $6, 1, 3 -> R1
        mov U[3], R1
        strgetcf $6, 0, 0 -> R1
        mov U[4], R1
        strgetcf $6, 9, 1 -> R1   ; past the end
        mov U[5], R1
)"));
  EXPECT_EQ(vm_.user(0), 5);
  EXPECT_STREQ(var(2), "XYABC表");
  EXPECT_STREQ(var(3), "ABC表");
  EXPECT_STREQ(var(4), "ABC表");
  EXPECT_EQ(vm_.user(1), 1);
  // get_char below reads 表 as 0x955C, so its trail byte equals the backslash byte; 0 here means
  // strstr does not match inside a double-byte character.
  EXPECT_EQ(vm_.user(2), 0);
  EXPECT_EQ(vm_.user(6), 1);
  EXPECT_EQ(vm_.user(7), 1);
  // strgetcf from position 1 over 3 characters reads "-42" as a number; a count of 0 yields the
  // character at that position as 'X', and a start past the end yields 0.
  EXPECT_EQ(vm_.user(3), -42);
  EXPECT_EQ(vm_.user(4), 'X');
  EXPECT_EQ(vm_.user(5), 0);
  EXPECT_EQ(vm_.count("[5]strlenf ABC表"), 1);
}

TEST_F(SystemStrings, CutSlimReplaceAndGetChar) {
  // strcut by characters at every count.
  const char* cut[] = {"", "a", "aア", "aア漢", "aア漢b", "aア漢b字", "aア漢b字"};
  // The text has five characters, so counts 5 and 6 both keep it whole, and strcut returns 5 at
  // every count.
  for (int n = 0; n <= 6; ++n) {
    run(utf8(u8"        strcpy $0, \"aア漢b字\", -1\n        strcut $0, ") + std::to_string(n) +
        " -> R1\n        mov U[0], R1\n");
    EXPECT_STREQ(var(0), cut[n]) << "strcut " << n;
    EXPECT_EQ(vm_.user(0), 5) << "strcut " << n;
  }
  run(
      utf8(u8R"(
        strcpy $1, "<b>A</b>B<", -1
        strslim $1 -> R1
        mov U[0], R1
        push 3                    ; no string variable
        call strslim, R1
        mov U[1], R1
        strcpy $2, "ABCDEF", -1
        strcpy $10, "CD", -1
        strcpy $11, "XYZW", -1
        strreplace $2, $10, $11   ; overwritten in place, nothing shifted
        strcpy $3, "ABCDEF", -1
        strcpy $10, "Q", -1
        strreplace $3, $10, $11   ; no occurrence: unchanged
        strcpy $4, "表x", -1
        mov R1, 77
        get_char $4, 0, 1 -> R1
        mov U[2], R1
        get_char $4, 0, 0 -> R1
        mov U[3], R1
        get_char $4, 2, 1 -> R1
        mov U[4], R1
        mov R1, 77
        get_char $4, 4, 1 -> R1   ; past the end: the result is left alone
        mov U[5], R1
        get_char $4, -1, 0 -> R1
)"));
  // strslim drops each complete <...> tag and keeps the unclosed trailing '<'; called with a
  // non-string argument it returns 0 and logs.
  EXPECT_STREQ(var(1), "AB<");
  EXPECT_EQ(vm_.user(0), 1);
  EXPECT_EQ(vm_.user(1), 0);
  EXPECT_EQ(vm_.count("strslim : string型以外の型を指定しました。"), 1);
  // CD sits at byte 2, so XYZW is written over bytes 2 to 5, and EF is overwritten rather than
  // moved.
  EXPECT_STREQ(var(2), "ABXYZW");
  EXPECT_STREQ(var(3), "ABCDEF");
  // Position 0 with length 1 yields the whole double-byte character as one value; length 0 yields
  // its lead byte sign-extended, 0x95 read as int8_t; position 2 is the byte after it.
  EXPECT_EQ(vm_.user(2), 0x955C);
  EXPECT_EQ(vm_.user(3), static_cast<int8_t>(0x95));
  EXPECT_EQ(vm_.user(4), 'x');
  EXPECT_EQ(vm_.user(5), 77);
  EXPECT_EQ(vm_.count("get_char : 文字の位置指定がオーバーしています。[4/3]"), 1);
  EXPECT_EQ(vm_.count("get_char : 文字の位置指定がオーバーしています。[-1/3]"), 1);
}

TEST_F(SystemStrings, ReplaceStopsAtTheLastCharacter) {
  run(
      utf8(u8R"(
        mov R1, 252
fill:   strcat $1, "A"
        sub R1, 1
        jz full, R1
        jmp fill
full:   strcat $1, "QR"
        strcpy $10, "QR", -1
        strcpy $11, "XYZ漢漢", -1
        strreplace $1, $10, $11
)"));
  // 252 A's plus QR fill 254 bytes, so "XYZ漢漢" is cut to the two bytes QR occupied and the length
  // stays 254.
  EXPECT_EQ(std::strlen(var(1)), 254u);
  EXPECT_EQ(std::string(var(1)).substr(252), "XY");
}

// values holds up to eight arguments; the loop below pads the rest with 0.
struct FormatCase {
  const char8_t* format;
  std::vector<int32_t> values;
  std::string expected;
};

TEST_F(SystemStrings, WsprintDirectivesAndHostileFormats) {
  // Worked numbers: 70000 - 65536 = 4464, which is 0x1170; %x of -1 prints its 32-bit pattern; %'
  // and %n give a double quote and CR LF; %c of 0 prints nothing, and the 0 flag does not pad %c.
  const FormatCase cases[] = {
      {u8"%d%%", {5}, "5%"},
      {u8"%5d|%-5d|%05d|%+d|% d", {42, 42, 42, 42, 42}, "   42|42   |00042|+42| 42"},
      {u8"%x %X %#x %08X", {255, 255, 255, -1}, "ff FF 0xff FFFFFFFF"},
      {u8"%D/%d", {-7, INT_MIN}, "-7/-2147483648"},
      {u8"%.3d", {7}, "007"},
      {u8"%c%c|%-3c|%3c|%05.2c|%#d|% +x", {'A', 'B', 'C', 'D', 'E', 9, 10}, "AB|C  |  D|    E|9|a"},
      {u8"[%c]", {0}, "[]"},
      {u8"%'q%'%n", {}, "\"q\"\r\n"},
      {u8"表%dソ", {1}, "表1ソ"},
      // Not a directive: the text as it stands, no value used.
      {u8"%5s d%d", {3}, "%5s d3"},
      {u8"%p %u %", {9}, "%p %u %"},
      // Size prefixes: long is the whole value, short its low 16 bits; the
      // values after them are not shifted.
      {u8"%ld %p %u %d", {9, 4}, "9 %p %u 4"},
      {u8"%hd|%hx|%ld|%lx|%05hd|%d", {70000, 70000, -5, 255, -1, 3}, "4464|1170|-5|ff|-0001|3"},
      // Past the eighth value: numbers read 0, texts are empty.
      {u8"%d%d%d%d%d%d%d%d%d%s!", {1, 2, 3, 4, 5, 6, 7, 8}, "123456780!"},
  };
  for (const FormatCase& c : cases) {
    std::string source = utf8(u8"        wsprint $0, \"") + utf8(c.format) + "\"";
    // Every wsprint gets exactly eight values, so the ninth %d in the last case reads past them.
    for (int k = 0; k < 8; ++k)
      source += ", " + std::to_string(k < static_cast<int>(c.values.size()) ? c.values[k] : 0);
    run(source + "\n");
    EXPECT_EQ(std::string(var(0)), c.expected) << utf8(c.format);
  }
  // Texts and file names; huge widths and precisions are clamped, and so is
  // the result.
  run(
      utf8(u8R"(
        strcpy $1, "名前", -1
        mov R2, "text"
        wsprint $0, "<%s|%t|%f>", $1, R2, $1, 0, 0, 0, 0, 0
        wsprint $2, "%999999999d", 1, 0, 0, 0, 0, 0, 0, 0
        wsprint $3, "%.99999d", 5, 0, 0, 0, 0, 0, 0, 0
        wsprint $4, "a%s%s", $5, $5, 0, 0, 0, 0, 0, 0
        mov R3, 8
push0:  push 0
        sub R3, 1
        jz pushed, R3
        jmp push0
pushed: push "x"
        push 5                    ; no string variable
        call wsprint, R0
)"));
  // %t reads the text held in R2 and %f the file name in $1; a width of 999999999 pads with spaces
  // up to 254 bytes.
  EXPECT_STREQ(var(0), "<名前|text|名前>");
  EXPECT_EQ(std::strlen(var(2)), 254u);
  EXPECT_EQ(var(2)[0], ' ');
  EXPECT_EQ(std::strlen(var(3)), 254u);
  // The hand-pushed call passes eight zeros and the format "x", then 5, which is not a string
  // variable, so it only logs.
  EXPECT_EQ(vm_.count("wsprint : string型以外の型を指定しました。"), 1);
  // 1 + 127 double-byte characters: cut before the one that would be split.
  std::string kanji;
  for (int k = 0; k < 127; ++k) kanji += "漢";
  vm_.vm().strings[5][0] = 0;
  std::strcpy(vm_.vm().strings[5], kanji.substr(0, 254).c_str());
  run(utf8(u8"        wsprint $4, \"a%s\", $5, 0, 0, 0, 0, 0, 0, 0\n"));
  // 1 + 126 * 2 = 253: a 127th character would need bytes 254 and 255.
  EXPECT_EQ(std::strlen(var(4)), 253u);
}

TEST_F(SystemStrings, DebugPrintfFamilyOnlyInDebugMode) {
  rovel::system_platform().debug_is = [] { return 1; };
  const std::string program = utf8(
      u8R"(
        strcpy $1, "bg01", -1
        mov R2, "txt"
        debug_printf "a%d %x %f %t %q %%", 12, 12, $1, R2, 5, 6, 7
        debug_error_printf "e%D%X", -3, 255, 0, 0, 0, 0, 0
        debug_trace_printf "t%d%d%d%d%d%d%d%d", 1, 2, 3, 4, 5, 6, 7
        debug_print "plain %d"
)");
  testing::internal::CaptureStderr();
  run(program);
  const std::string err = testing::internal::GetCapturedStderr();
  // Counts harness lines with both the given key and exact text; keys 16, 0 and 10 tell
  // debug_printf, debug_error_printf and debug_trace_printf apart.
  auto printed_at = [&](int key, const std::string& text) {
    int n = 0;
    for (const auto& p : vm_.printed()) n += p.key == key && p.text == text;
    return n;
  };
  // In this family %x and %X print eight upper-case hex digits, %f upper-cases the file name, and
  // %q and %% add nothing, leaving only the two literal spaces.
  EXPECT_EQ(printed_at(16, "a12 0000000C BG01 txt  "), 1);
  EXPECT_NE(err.find("a12 0000000C BG01 txt  "), std::string::npos);
  EXPECT_EQ(printed_at(0, "e-3000000FF"), 1);
  // Eight %d and seven values: the eighth reads 0.
  EXPECT_EQ(printed_at(10, "t12345670"), 1);
  EXPECT_EQ(printed_at(16, "plain %d"), 1);
  rovel::system_platform().debug_is = [] { return 0; };
  VmHarness quiet;
  ASSERT_TRUE(quiet.load(program));
  quiet.run();
  for (const auto& p : quiet.printed()) EXPECT_EQ(p.text.find("0000000C"), std::string::npos) << p.text;
  // argument_pointer back at 0 shows the arguments were still consumed although nothing formatted
  // was printed.
  EXPECT_EQ(quiet.vm().argument_pointer, 0);
}

TEST_F(SystemStrings, RandomAndAbsOnTheirEdges) {
  // random 5, 4 and 9, -9 have their minimum above the maximum: each returns its first number and
  // logs; the full 32-bit range is only run, and U[3] is set to 1 whatever it returns.
  run(R"(
        random 5, 4 -> R1
        mov U[0], R1
        random 5, 5 -> R1
        mov U[1], R1
        random 9, -9 -> R1
        mov U[2], R1
        random -2147483648, 2147483647 -> R1
        mov U[3], 1
        random 3, 4 -> R1
        mov U[4], R1
        abs -2147483648 -> R1
        mov U[5], R1
)");
  EXPECT_EQ(vm_.user(0), 5);
  EXPECT_EQ(vm_.user(1), 5);
  EXPECT_EQ(vm_.user(2), 9);
  EXPECT_TRUE(vm_.user(4) == 3 || vm_.user(4) == 4) << vm_.user(4);
  // abs of INT_MIN has no positive 32-bit value and comes back as INT_MIN.
  EXPECT_EQ(vm_.user(5), INT_MIN);
  EXPECT_EQ(vm_.count("random range error 5, 4"), 1);
  EXPECT_EQ(vm_.count("random range error 9, -9"), 1);
}

TEST_F(SystemStrings, AccessRecords) {
  rovel::EngineContext& ctx = vm_.ctx();
  ASSERT_TRUE(vm_.load(R"(
        .file BG01, BG02, BG03
        nop
)"));
  // Two bytes of image-access flags and an empty access list are created by hand before the
  // program runs; access_release frees them at the end.
  ctx.access.image_access_size = 2;
  ctx.access.image_access = static_cast<uint8_t*>(KivMemoryAlloc(2, 1));
  ctx.access.list = KivListCreate();
  ASSERT_TRUE(ctx.access.image_access && ctx.access.list);
  const std::string program = R"(
        entry_access @BG02
        check_access @BG01, @BG02, none, none, none, none, none, none -> R1
        mov U[0], R1              ; shown and new
        update_access @BG02
        check_access @BG02, none, none, none, none, none, none, none -> R1
        mov U[1], R1              ; viewed
        strcpy $1, "extra", -1
        entry_access $1           ; not in File.dat: the access list
        check_access $1, none, none, none, none, none, none, none -> R1
        mov U[2], R1
        update_access $1
        check_access $1, @BG02, none, none, none, none, none, none -> R1
        mov U[3], R1
        clear_access $1
        clear_access @BG02
        check_access $1, @BG02, none, none, none, none, none, none -> R1
        mov U[4], R1
        strcpy $2, "unknown", -1
        update_access $2
        access_all
        check_access @BG03, none, none, none, none, none, none, none -> R1
        mov U[5], R1
)";
  ASSERT_TRUE(vm_.load(program + "\n        .file BG01, BG02, BG03\n", false));
  vm_.run();
  // Results as the script comments name them: 3 shown and new, 1 viewed, 0 after clear_access;
  // "extra" takes the same values through the access list.
  EXPECT_EQ(vm_.user(0), 3);
  EXPECT_EQ(vm_.user(1), 1);
  EXPECT_EQ(vm_.user(2), 3);
  EXPECT_EQ(vm_.user(3), 1);
  EXPECT_EQ(vm_.user(4), 0);
  EXPECT_EQ(vm_.user(5), 3);
  // Names are stored upper-cased, so "extra" is found as "EXTRA"; byte 32 of its record reads 0
  // after clear_access.
  const uint8_t* record = rovel::access_list_find(ctx, "EXTRA");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record[32], 0);
  EXPECT_EQ(vm_.count("update_access entry not file 'UNKNOWN'"), 1);
  EXPECT_EQ(ctx.access.image_access[1], 255);
  rovel::access_release(ctx);
}

time_t fixed_now() { return 1772667000; }  // 2026-03-04 23:30:00 UTC

// fixed_now is 23:30 on the 4th in UTC; under JST-9 local time is nine hours later, 08:30 on the
// 5th, so the day shows get_date uses local time.
TEST_F(SystemStrings, DateIsLocalAndOutputsAreChecked) {
  rovel::system_platform().now = fixed_now;
  const char* saved_tz = std::getenv("TZ");
  const std::string program = R"(
        get_date 100, 101, 102
        get_date -1, 4096, -7
        get_mouse_pos -1, -1
)";
  for (const auto& [zone, day] : {std::pair<const char*, int>{"UTC", 4}, {"JST-9", 5}}) {
    setenv("TZ", zone, 1);
    tzset();
    ASSERT_TRUE(vm_.load(program));
    int32_t* t = vm_.vm().temp_memory;
    // Every temp word starts as 0x5EED, so exactly three changed words means -1, 4096, -7 and
    // get_mouse_pos -1, -1 wrote nothing.
    std::fill(t, t + rovel::kTempMemoryWords, 0x5EED);
    vm_.run();
    EXPECT_EQ(t[100], 2026) << zone;
    EXPECT_EQ(t[101], 3) << zone;
    EXPECT_EQ(t[102], day) << zone;
    int untouched = 0;
    for (int k = 0; k < rovel::kTempMemoryWords; ++k) untouched += t[k] == 0x5EED;
    EXPECT_EQ(untouched, rovel::kTempMemoryWords - 3) << zone;
  }
  // Puts TZ back and calls tzset so later tests see the original zone.
  if (saved_tz)
    setenv("TZ", saved_tz, 1);
  else
    unsetenv("TZ");
  tzset();
}

// Interface lists for is_network, built by hand.
struct Interfaces {
  // One AF_INET address serves both entries; loopback is the list head and eth0 follows only when
  // listed. The entries point into this object, so it must outlive the run that reads them.
  sockaddr_in address{};
  ifaddrs loopback{};
  ifaddrs wired{};
  Interfaces(unsigned wired_flags, bool wired_listed) {
    address.sin_family = AF_INET;
    loopback.ifa_name = const_cast<char*>("lo");
    loopback.ifa_flags = IFF_UP | IFF_RUNNING | IFF_LOOPBACK;
    loopback.ifa_addr = reinterpret_cast<sockaddr*>(&address);
    wired.ifa_name = const_cast<char*>("eth0");
    wired.ifa_flags = wired_flags;
    wired.ifa_addr = reinterpret_cast<sockaddr*>(&address);
    if (wired_listed) loopback.ifa_next = &wired;
  }
};
// Global because the interfaces hook is a capture-free lambda.
Interfaces* g_interfaces = nullptr;

TEST_F(SystemStrings, NetworkNeedsAnInterfaceBesidesTheLoopback) {
  rovel::system_platform().interfaces = [](ifaddrs** out) {
    *out = &g_interfaces->loopback;
    return 0;
  };
  rovel::system_platform().free_interfaces = [](ifaddrs*) {};
  struct Case {
    unsigned flags;
    bool listed;
    int expected;
  } cases[] = {{0, false, 0}, {IFF_UP | IFF_RUNNING, true, 1}, {IFF_UP, true, 0}};
  for (const Case& c : cases) {
    Interfaces list(c.flags, c.listed);
    g_interfaces = &list;
    VmHarness vm;
    ASSERT_TRUE(vm.load("        is_network -> R1\n        mov U[0], R1\n"));
    vm.run();
    EXPECT_EQ(vm.user(0), c.expected) << c.flags;
    EXPECT_EQ(vm.count(c.expected ? "is_network NETWORK_ALIVE_LAN" : "is_network Network is not alive."), 1);
  }
  g_interfaces = nullptr;
}

TEST_F(SystemStrings, MessageBoxGoesThroughTheLibrary) {
  // KIV_MSGBOX is set to "ok" only around the run; the library's box shows up as a line on stderr.
  setenv("KIV_MSGBOX", "ok", 1);
  testing::internal::CaptureStderr();
  run(utf8(u8"        messagebox \"hello\"\n"));
  const std::string err = testing::internal::GetCapturedStderr();
  unsetenv("KIV_MSGBOX");
  EXPECT_NE(err.find("[message box] messagebox: hello"), std::string::npos) << err;
}

TEST(SystemProcess, BrokenPipesAreIgnored) {
  // The old SIGPIPE disposition is saved and put back at the end so later tests keep it.
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGPIPE, nullptr, &before), 0);
  rovel::system_ignore_broken_pipes();
  struct sigaction now {};
  ASSERT_EQ(sigaction(SIGPIPE, nullptr, &now), 0);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  // Writing to a pipe nobody reads fails instead of ending the process.
  EXPECT_EQ(write(fds[1], "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  close(fds[1]);
  sigaction(SIGPIPE, &before, nullptr);
}

}  // namespace
