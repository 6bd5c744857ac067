// The scenario assembler: the words each statement becomes, the tables it
// writes, the errors it reports, and disassembly back to the same bytes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "asm/assembler.h"
#include "format/tables.h"
#include "support/rvtool_run.h"
#include "support/temp_folder.h"

namespace asmr = rovel::assembler;
namespace fmt = rovel::format;

namespace {

// u8 literals are char8_t arrays in C++20; reinterpreting them yields the UTF-8 bytes as a
// std::string.
std::string utf8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

// Little-endian word at a byte offset; the caller keeps at + 4 within s.
uint32_t u32_at(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(s[at + i])) << (8 * i);
  return v;
}

// plain defaults to true here, which leaves the tables unscrambled; IdentityFollowsTheContent
// shows the two forms differ in their first byte.
asmr::Program assemble_ok(const std::string& source, bool plain = true) {
  asmr::Program p;
  std::vector<asmr::Error> errors;
  asmr::Options options;
  options.plain = plain;
  // EXPECT rather than ASSERT lets the test go on with whatever program came back; only the first
  // error is printed.
  EXPECT_TRUE(asmr::assemble(source, "t.rvs", &p, &errors, options))
      << (errors.empty() ? "" : errors[0].text());
  return p;
}

// The code words after the leading nop.
std::vector<uint32_t> code(const asmr::Program& p) {
  // Bytes 4 and 8 hold the identity and the entry, and code offset 0 (the nop) is at byte 12.
  // Starting at 16 therefore skips the nop, and a trailing part-word is ignored.
  std::vector<uint32_t> words;
  for (size_t at = 16; at + 4 <= p.script.size(); at += 4) words.push_back(u32_at(p.script, at));
  return words;
}

std::vector<asmr::Error> errors_of(const std::string& source) {
  asmr::Program p;
  std::vector<asmr::Error> errors;
  EXPECT_FALSE(asmr::assemble(source, "bad.rvs", &p, &errors));
  return errors;
}

}  // namespace

TEST(Assembler, StatementsBecomeTheirWords) {
  struct Case {
    const char* source;
    std::vector<uint32_t> words;
  } cases[] = {
      {"mov R1, 5", {0x00010001, 0x40000001, 5}},
      {"mov U[R2], -1", {0x00010001, 0x10000002, 0xFFFFFFFF}},
      {"mov R1, -0x60000000", {0x00010001, 0x40000001, 0xA0000000}},
      {"mov U[100], R3", {0x00010001, 0x400000FD, 100, 0x00010001, 0x100000FD, 0x40000003}},
      {"mov S[1], T[2]",
       {0x00010001, 0x400000FD, 1, 0x00010001, 0x400000FC, 2, 0x00010001, 0x200000FD, 0x500000FC}},
      {"add T[R4+3], S[R5]", {0x00010002, 0x50030004, 0x20000005}},
      {"sub R1, C[[10]+R2]", {0x00010003, 0x40000001, 0x700A0002}},
      {"mul R1, C[7]", {0x00010004, 0x40000001, 0x600700FE}},
      {"mov L[1], EBP", {0x00010001, 0x80000001, 0x90000000}},
      {"push A[3]", {0x0001001F, 0x30000003}},
      {"pop R9", {0x0001001E, 0x40000009}},
      {"mov R1, none", {0x00010001, 0x40000001, 0x0FFFFFFF}},
      {"not R7", {0x00010014, 7}},
      {"neg R8", {0x0001001D, 8}},
      {"enter 2", {0x00010020, 2}},
      {"leave 2", {0x00010021, 2}},
      {"ret", {0x00010018}},
      {"end", {0x00010015}},
      {"restart", {0x00010019}},
      {"call bgm_stop, R3", {0x00010017, 0x00040001, 3}},
      {"call 0x00040001, 3", {0x00010017, 0x00040001, 3}},
      {"bgm_stop 1, 500 -> R2", {0x0001001F, 500, 0x0001001F, 1, 0x00010017, 0x00040001, 2}},
      {"get_message", {0x00010017, 0x00170001, 0}},
      {"mov R1, #0x40000005", {0x00010001, 0x40000001, 0x40000005}},
      {".const K = (3 + 4) * 2 << 1\n        mov R1, K", {0x00010001, 0x40000001, 28}},
      {".alias route = U[R10]\n        mov route, 1", {0x00010001, 0x1000000A, 1}},
      {".word 0x12345678, 7", {0x12345678, 7}},
  };
  // In these expectations an operand word carries its kind in the top nibble and a register in the
  // low byte. A constant index goes through R253 (0xFD), and R252 (0xFC) for a second one. Call
  // arguments are pushed last first, e.g. 500 before 1 for bgm_stop. In the .const case, << binds
  // looser than *, so K is (7 * 2) << 1 = 28.
  for (const Case& c : cases) {
    const asmr::Program p = assemble_ok(std::string("        ") + c.source + "\n");
    EXPECT_EQ(code(p), c.words) << c.source;
    // Every program starts with a nop at code offset 0, so no label can land on offset 0.
    EXPECT_EQ(u32_at(p.script, 12), 0x00010016u) << "code offset 0 holds a nop";
  }
}

// The table T fills Mem.dat indexes 0-2. 0x12345678 takes index 3 and $3 takes index 4, stored as
// 0x10000003. The repeated 0x12345678 reuses index 3, giving C[3] (0x600300FE) twice.
TEST(Assembler, LargeConstantsComeFromMemDat) {
  const asmr::Program p = assemble_ok(R"(
.table T: 1, 2, 3
        mov R1, 0x12345678
        mov R2, $3
        mov R3, 0x12345678      ; the same constant again
)");
  EXPECT_EQ(code(p), (std::vector<uint32_t>{0x00010001, 0x40000001, 0x600300FE, 0x00010001, 0x40000002,
                                            0x600400FE, 0x00010001, 0x40000003, 0x600300FE}));
  std::vector<uint32_t> mem;
  std::string error;
  ASSERT_TRUE(fmt::read_mem_table(p.mem_table, &mem, &error)) << error;
  EXPECT_EQ(mem, (std::vector<uint32_t>{1, 2, 3, 0x12345678, 0x10000003}));
}

// Labels are numbered in the order they are met: first = 1, main = 2, twice = 3. The point table
// holds their code offsets: first at 4, after the nop, and main at 8.
TEST(Assembler, LabelsProceduresAndTheEntry) {
  const asmr::Program p = assemble_ok(R"(
.entry main
first:  nop
main:   jz first, R1
        gosub twice, 21
        mov U[0], &main
        mov U[1], *main
proc twice, n
        add R0, n
endp
)");
  std::vector<uint32_t> labels;
  std::string error;
  ASSERT_TRUE(fmt::read_point_table(p.point_table, &labels, &error)) << error;
  // first = 1, main = 2, twice = 3, numbered as they are met.
  ASSERT_EQ(labels.size(), 3u);
  EXPECT_EQ(labels[0], 4u);
  EXPECT_EQ(labels[1], 8u);
  // The entry field is a byte position in the script: code offset 8 plus the 12 header bytes
  // before code offset 0 gives 20.
  EXPECT_EQ(u32_at(p.script, 8), 12u + 8u);  // .entry main
  const std::vector<uint32_t> w = code(p);
  const std::vector<uint32_t> expected = {
      0x00010016,  // first: nop
      0x0001000A, 1,
      0x40000001,  // jz first, R1
      0x0001001F, 21,
      0x0001000B, 3,  // gosub twice, 21
      // A constant index of user memory goes through R253: mov R253, 0;
      // mov U[R253], &main (its number, 2); then the same for *main (its
      // code offset, 8).
      0x00010001, 0x400000FD, 0,
      0x00010001, 0x100000FD, 2,
      0x00010001, 0x400000FD, 1,
      0x00010001, 0x100000FD, 8,
  };
  ASSERT_GE(w.size(), expected.size());
  EXPECT_EQ(std::vector<uint32_t>(w.begin(), w.begin() + expected.size()), expected);
  // proc twice, 1: enter 1; pop R252; sub R252, 1; push R252; push EBP; ...;
  // pop EBP; leave 1; ret
  const std::vector<uint32_t> prologue = {0x00010020, 1,          0x0001001E, 0x400000FC,
                                          0x00010003, 0x400000FC, 1,          0x0001001F,
                                          0x400000FC, 0x0001001F, 0x90000000};
  // Code offset / 4 is a word index from offset 0, and code() starts at offset 4, hence the minus
  // one. For example, offset 72 gives index 17.
  const size_t at = labels[2] / 4 - 1;
  EXPECT_EQ(std::vector<uint32_t>(w.begin() + at, w.begin() + at + prologue.size()), prologue);
  const std::vector<uint32_t> epilogue = {0x0001001E, 0x90000000, 0x00010021, 1, 0x00010018};
  // endp closes the last statement of the source, so its epilogue is the final five words.
  EXPECT_EQ(std::vector<uint32_t>(w.end() - 5, w.end()), epilogue);
  // &main is its number, *main its code offset.
  EXPECT_NE(p.map.find("label 2 8 main"), std::string::npos) << p.map;
}

// A name text is shared between messages, while each message gets an entry of its own even when
// the words repeat, so three entries come out. Files are listed without extension and in upper
// case, with the empty name first.
TEST(Assembler, TextsFilesAndMessages) {
  const asmr::Program p =
      assemble_ok(utf8(u8R"(
        text @VO01, "ミナ", "おはよう。", 0
        text none, "ミナ", "おはよう。", 0   ; the same words again: a message of its own
        text_set_color 0, "ミナ", 0xFFC0E0, 0
        sp_set @bg01.png, 0, 10, 0
        sp_set @"CHAR_A", 1, 10, 0
.file EXTRA
)"));
  uint32_t count = 0;
  std::vector<fmt::TextEntryAt> texts;
  std::string error;
  ASSERT_TRUE(fmt::read_text_table(p.text_table, &count, &texts, &error)) << error;
  ASSERT_EQ(texts.size(), 3u);  // "ミナ" once, each message its own
  EXPECT_EQ(texts[0].text, "ミナ");
  EXPECT_EQ(texts[1].text, "おはよう。");
  EXPECT_EQ(texts[2].text, "おはよう。");
  EXPECT_EQ(count, 3u);
  EXPECT_NE(texts[1].id, texts[2].id);
  std::vector<std::string> files;
  ASSERT_TRUE(fmt::read_file_table(p.file_table, &files, &error)) << error;
  EXPECT_EQ(files, (std::vector<std::string>{"", "BG01", "CHAR_A", "EXTRA", "VO01"}));
  // The first text pushes: time, message, name, voice (file 4).
  const std::vector<uint32_t> w = code(p);
  // Arguments are pushed last first, two words per push. w[1] is time 0, w[3] the message offset,
  // w[5] the name offset, w[7] voice file 4, and w[9] the command code after the call opcode.
  EXPECT_EQ(w[1], 0u);
  EXPECT_EQ(w[3], texts[1].offset);
  EXPECT_EQ(w[5], texts[0].offset);
  EXPECT_EQ(w[7], 4u);
  EXPECT_EQ(w[9], 0x00020002u);
}

// Equal sources give equal identities and scripts, and one more nop changes the identity. The
// identity is stored at byte 4 unless .identity fixes it.
TEST(Assembler, IdentityFollowsTheContent) {
  const std::string source = "        mov R1, 1\n        text none, none, \"a\", 0\n";
  const asmr::Program a = assemble_ok(source, false);
  const asmr::Program b = assemble_ok(source, false);
  const asmr::Program c = assemble_ok(source + "        nop\n", false);
  EXPECT_EQ(a.identity, b.identity);
  EXPECT_EQ(a.script, b.script);
  EXPECT_NE(a.identity, c.identity);
  EXPECT_EQ(u32_at(a.script, 4), a.identity);
  EXPECT_EQ(assemble_ok(".identity 0x5EED\n").identity, 0x5EEDu);
  // Tables are scrambled unless asked otherwise.
  EXPECT_EQ(a.text_table[0], '$');
  EXPECT_EQ(assemble_ok(source, true).text_table[0], '-');
}

TEST(Assembler, ErrorsNameTheLineAndTheFault) {
  struct Case {
    const char* source;
    int line;
    const char* message;
  } cases[] = {
      {"nop\nfoo 1", 2, "unknown instruction or command 'foo'"},
      {"bgm_stop 1", 1, "bgm_stop takes 2 arguments, not 1"},
      {"bgm_play 0, \"x\", 1, 0, 0, 0, 0", 1, "argument 2 of bgm_play is a file, not a text literal"},
      {"sp_set_pos @BG, 1", 1, "argument 1 of sp_set_pos is a value, not a file name (@)"},
      {"strcpy 5, \"a\", -1", 1, "argument 1 of strcpy is a string destination, not a number"},
      {"btn_set 0, 0, @B, 5, none, 0, 1", 1, "argument 5 of btn_set is a label number, not none"},
      {"mov 5, R1", 1, "an immediate value cannot be written"},
      {"pop \"x\"", 1, "an immediate value cannot be written"},
      {"mov R254, 1", 1, "R254 is the zero register"},
      {"mov R1", 1, "mov takes 2 operands, not 1"},
      {".bare\nfirst: nop", 2, "label 'first' at code offset 0"},
      {"\n\njmp nowhere", 3, "label 'nowhere' is not defined"},
      {"mov R1, unknown_name", 1, "unknown name 'unknown_name'"},
      {"a: nop\nmov R1, a", 2, "'a' is a label: write &a for its number or *a for its code offset"},
      {"a: nop\na: nop", 2, "'a' is already a label"},
      {"proc p, 1\nnop", 1, "proc p has no endp"},
      {"endp", 1, "endp outside a proc"},
      {"select 0\nbgm_stop 0, 0\nend_select", 2, "bgm_stop between select and end_select"},
      {"end_select", 1, "end_select without select"},
      {"mov U[1], $16", 1, "string variable $16 must be $0-$15"},
      {"mov R1, 0x100000000", 1, "does not fit 32 bits"},
      {"mov R1, 1 -> R2", 1, "-> names a result register, which only a command call has"},
      {"mov R1, \"\xF0\x9F\x98\x80\"", 1, "without a Shift-JIS form"},
      {"mov U[1], U[2]\nadd S[3], T[4]", 2, ""},  // two constant indexes are fine
      {".unknown 1", 1, "unknown directive .unknown"},
      {"mov R1, T[R2+4096]", 1, "T[Rn+s] offset 4096 is out of range 0-4095"},
  };
  for (const Case& c : cases) {
    asmr::Program p;
    std::vector<asmr::Error> errors;
    const bool ok = asmr::assemble(c.source, "bad.rvs", &p, &errors);
    // An empty message marks a source that must assemble.
    if (*c.message == 0) {
      EXPECT_TRUE(ok) << c.source;
      continue;
    }
    ASSERT_FALSE(ok) << c.source;
    ASSERT_FALSE(errors.empty()) << c.source;
    EXPECT_EQ(errors[0].line, c.line) << c.source;
    EXPECT_NE(errors[0].message.find(c.message), std::string::npos)
        << c.source << "\n -> " << errors[0].text();
    // Every error text begins with the file name given to assemble, followed by a colon.
    EXPECT_EQ(errors[0].text().rfind("bad.rvs:", 0), 0u);
  }
  // Every wrong line is reported, not only the first.
  EXPECT_EQ(errors_of("foo\nnop\nbar\n").size(), 2u);
  // More constants than an operand word can reach in Mem.dat.
  std::string big = ".table BIG: 0";
  // With the leading 0, BIG holds 4096 words at indexes 0-4095, as far as a C[] operand's 12-bit
  // offset field reaches. The next new constant then has no index left.
  for (int k = 1; k < 4096; ++k) big += ", 0";
  EXPECT_NE(errors_of(big + "\n        mov R1, 0x20000000\n")[0].message.find("constant pool"),
            std::string::npos);
}

namespace {

// The example scenario of the language proposal.
std::string example_scenario() {
  // Covers buttons, select, a proc with locals, a pooled constant, a string variable, a raw .word,
  // and ruby and line-break markup in texts. The disassembler and tool tests below use it.
  return utf8(
      u8R"(
.entry title
title:  btn_init 0, @SE_HOVER, @SE_CLICK
        sp_set  @TITLE, 0, 10, 0
        btn_set 0, 0, @T_START, &start, 0, 0, 1
        btn_set 0, 1, @T_EXIT,  &quit,  0, 0, 1
        run 1, 500, 0
idle:   wait_frame
        jmp idle
start:  lpop 1
        btn_uninit 0
        sp_cls -1
        text_init 28, 200, 560, 880, 130, 200, 515, 12
        text_set_base @WINDOW, none, none, 0
        text_set_icon 0, @ICON_WAIT, none, none
        text_set_color 0, "ミナ", 0xFFC0E0, 0x402030
        bgm_play 0, @BGM01, 1, 0, 0, 0, 0
        sp_set @BG01, 0, 10, 0
        gosub show_char, @CH01, 10
        text @VO01_0001, "ミナ", "おはよう、ケン。<br>今日は<rまつり>祭</r>だよ！", 0
        text none, "ケン", "そうだった。じゃあ、どこへ行こうか。", 0
        select_init @CHOICE, 0xFFFFFF, 0xFFE080, 0
        select 1
        select_item "神社へ行く", &shrine, 390, 220, 3, 0
        select_item "家で休む",   &home,   390, 320, 3, 0
        end_select
shrine: sp_set_transition @BG02, 0, 1, 1000
        run_no_wait
        text @VO01_0002, "ミナ", "わあ、にぎやかだね！", 0
        jmp finish
home:   text none, "ケン", "今日はのんびりしよう。", 0
finish: sp_cls -1
        run 1, 800, 0
        ret
quit:   game_end
proc show_char, 2
        sp_set L[2], 10, L[1], 2
        run 1, 300, 0
        mov U[5], 0x7F000000    ; from the constant pool
        mov R1, $2
        gosub_yield *idle
        .word 0x00099999        ; a word that is no instruction
endp
)");
}

asmr::GameFiles files_of(const asmr::Program& p) {
  // Packs an assembled program into the form disassemble takes, together with its label map.
  return {p.script, p.file_table, p.text_table, p.mem_table, p.point_table, p.map};
}

}  // namespace

TEST(Disassembler, ReassemblesToTheSameBytes) {
  // Checked both with scrambled tables and with plain ones; in each case the disassembly must
  // reassemble to the same five files.
  for (bool plain : {false, true}) {
    const asmr::Program p = assemble_ok(example_scenario(), plain);
    std::string source, error;
    ASSERT_TRUE(asmr::disassemble(files_of(p), &source, &error)) << error;
    const asmr::Program again = assemble_ok(source, plain);
    EXPECT_EQ(again.script, p.script);
    EXPECT_EQ(again.file_table, p.file_table);
    EXPECT_EQ(again.text_table, p.text_table);
    EXPECT_EQ(again.mem_table, p.mem_table);
    EXPECT_EQ(again.point_table, p.point_table);
    // The map names the labels; arguments show as what their roles say.
    EXPECT_NE(source.find("show_char:"), std::string::npos);
    EXPECT_NE(source.find("push @BGM01"), std::string::npos);
    EXPECT_NE(source.find("push &shrine"), std::string::npos);
    EXPECT_NE(source.find("push *idle"), std::string::npos);
    EXPECT_NE(source.find("call text, R0"), std::string::npos);
    // Without the map the labels are numbered.
    asmr::GameFiles bare = files_of(p);
    // Without the map, labels come back under generated names such as L1 and still reassemble to
    // the same script.
    bare.map.clear();
    ASSERT_TRUE(asmr::disassemble(bare, &source, &error)) << error;
    EXPECT_NE(source.find("L1:"), std::string::npos);
    EXPECT_EQ(assemble_ok(source, plain).script, p.script);
  }
}

TEST(Disassembler, AnyWordsOfCodeComeBackAsTheyWere) {
  // Code the assembler never wrote: instructions with every kind of operand
  // word, stray words, calls of unknown codes, instructions cut short by a
  // label or by the end, labels anywhere and a start inside the code.
  uint32_t seed = 12345;
  // A fixed seed and a linear congruential step make every run see the same 200 cases.
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed;
  };
  const asmr::Program empty = assemble_ok("");
  for (int round = 0; round < 200; ++round) {
    std::vector<uint32_t> words;
    const int count = 1 + static_cast<int>(next() % 40);
    for (int k = 0; k < count; ++k) {
      // 6 in 10 words are opcodes 0-34, 2 in 10 are operand words of any kind nibble, 1 in 10 are
      // command codes, and 1 in 10 are arbitrary.
      const uint32_t pick = next() % 10;
      if (pick < 6)
        words.push_back(0x00010000u | (next() % 35));  // opcodes 0-34
      else if (pick < 8)
        words.push_back((next() % 16) << 28 | (next() % 3 == 0 ? next() & 0x0FFFFFFF : next() % 300));
      else if (pick < 9)
        words.push_back(next() % 2 ? 0x00040000u | (next() % 20) : next() % 24 << 16);
      else
        words.push_back(next());
    }
    std::vector<uint32_t> labels;
    // Labels sit on word boundaries from offset 4 to count * 4, each with a 1 in 5 chance; count *
    // 4 is the end of the code.
    for (uint32_t at = 4; at <= count * 4u; at += 4)
      if (next() % 5 == 0) labels.push_back(at);
    std::string script = "Sv20";
    // A random identity, then a start of 12 + 4k with k from 0 to count: the byte position of any
    // word, or of the end. No leading nop is written here.
    for (uint32_t v : {next(), 12u + 4u * (next() % (count + 1))})
      for (int i = 0; i < 4; ++i) script += static_cast<char>(v >> (8 * i));
    for (uint32_t w : words)
      for (int i = 0; i < 4; ++i) script += static_cast<char>(w >> (8 * i));
    const asmr::GameFiles in{
        script, empty.file_table, empty.text_table, empty.mem_table, fmt::write_point_table(labels, false),
        ""};
    std::string source, error;
    ASSERT_TRUE(asmr::disassemble(in, &source, &error)) << "round " << round << ": " << error;
    asmr::Program again;
    std::vector<asmr::Error> errors;
    ASSERT_TRUE(asmr::assemble(source, "again.rvs", &again, &errors)) << source;
    EXPECT_EQ(again.script, in.script) << source;
    EXPECT_EQ(again.point_table, in.point_table) << source;
  }
}

TEST(Disassembler, RefusesWhatItCannotReproduce) {
  asmr::GameFiles in = files_of(assemble_ok("        nop\n"));
  std::string source, error;
  // A different signature in the first four bytes is refused.
  in.script = "Sv21" + in.script.substr(4);
  EXPECT_FALSE(asmr::disassemble(in, &source, &error));
  in = files_of(assemble_ok("        nop\n"));
  in.script += "xy";  // not whole words
  EXPECT_FALSE(asmr::disassemble(in, &source, &error));
  in = files_of(assemble_ok("a:      nop\nb:      nop\n"));
  // Labels numbered against the code order.
  in.point_table = fmt::write_point_table({8, 4}, false);
  EXPECT_FALSE(asmr::disassemble(in, &source, &error));
  EXPECT_NE(error.find("code order"), std::string::npos);
}

TEST(AsmTool, AssemblesDisassemblesAndReportsErrors) {
  rovel_test::TempFolder dir("asm");
  dir.write("game.rvs", example_scenario());
  std::filesystem::create_directory(dir / "a");
  std::filesystem::create_directory(dir / "b");
  rovel_test::ToolResult r = rovel_test::rvtool(dir, {"asm", dir / "game.rvs", dir / "a"});
  ASSERT_EQ(r.code, 0) << r.err;
  // Disassembles the first output with its map into a new source, which is assembled again into b.
  r = rovel_test::rvtool(dir, {"disasm", dir / "a", "--map", dir / "a/game.map", "-o", dir / "again.rvs"});
  ASSERT_EQ(r.code, 0) << r.err;
  r = rovel_test::rvtool(dir, {"asm", dir / "again.rvs", dir / "b"});
  ASSERT_EQ(r.code, 0) << r.err;
  for (const char* name : {"Script.src", "File.dat", "Text.dat", "Mem.dat", "Point.dat"})
    EXPECT_EQ(dir.read(std::string("a/") + name), dir.read(std::string("b/") + name)) << name;
  // The map named the labels, and was only read.
  EXPECT_NE(dir.read("again.rvs").find("show_char:"), std::string::npos);
  // After disasm has read it, the map still begins with its header line.
  EXPECT_EQ(dir.read("a/game.map").rfind("; rovel map of", 0), 0u);
  dir.write("bad.rvs", "        nop\n        bgm_stop 1\n");
  r = rovel_test::rvtool(dir, {"asm", dir / "bad.rvs", dir / "a"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("bad.rvs:2: bgm_stop takes 2 arguments, not 1"), std::string::npos);
  // With the output folder left out, the tool exits with 2, while a source error gives 1.
  EXPECT_EQ(rovel_test::rvtool(dir, {"asm", dir / "bad.rvs"}).code, 2);
}
