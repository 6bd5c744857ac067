// rvtool: the content toolchain's command-line front end.
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "common.h"

namespace {

// Help text printed by "rvtool help", "--help" or "-h". It is a raw string literal, so quotes and
// backslashes appear exactly as typed. The Images section lists the options that encode and decode
// in img_commands.cpp actually read (--format, --method, --bpp, --lz, --pos, --cell, --rows,
// --base, --base-name, --pgd2, --area, --top-down, --rle, --top-left, --mapped, --reader), and the
// Archives section describes pac verify's rule that the name must end in ".pac". When an option is
// added to a command, this text is the only place users learn of it.
constexpr const char kHelp[] = R"(usage: rvtool GROUP COMMAND ...

Archives (.pac):
  rvtool pac create OUT.pac FOLDER_OR_FILE...
      Packs the files of each folder (not its subfolders) and each listed
      file. Member names are the file names, upper-cased; names that are not
      ASCII are converted from UTF-8 to Shift-JIS (CP932).
  rvtool pac list ARCHIVE
      One line per member: name (as UTF-8), size, offset, separated by tabs.
  rvtool pac extract ARCHIVE OUTDIR
      Writes every member into OUTDIR under its name converted to UTF-8.
      Refuses the whole archive when a name is not a plain file name.
  rvtool pac verify ARCHIVE
      Finds every member again through the runtime's file lookup (ARCHIVE
      must end in ".pac") and checks its range and bytes.

Data tables:
  rvtool table write KIND OUT [--plain] INPUT
      Makes a table from a UTF-8 text file; tables are scrambled unless
      --plain is given. KIND and INPUT:
        file     one file name per line (blank lines skipped); the extension
                 is dropped, letters upper-cased; number 0 is left empty
        text     one text per line, text id = line number from 0; prints
                 "ID<tab>OFFSET" for each entry
        mem      integers separated by blanks or line feeds, decimal or 0x hex
        point    one code offset per line; line k is label k
        graphic  one preset per line (blank lines skipped):
                   NAME [file=IMAGE] [ani=ANIMATION] [mode=N] [x=N] [y=N]
                        [scale=PERCENT] [colour=0xAARRGGBB] [cx=N] [cy=N]
                 mode sets flag 0x2000, ani 0x4000, cx/cy 0x8000,
                 x/y 0x20000, colour 0x80000, scale 0x100000; file= sets no
                 flag. NAME must start with an ASCII byte.
        access   NAME STATE per line (access.dat, scrambled as a whole)
  rvtool table dump FILE [--kind KIND]
      Prints a table as UTF-8 text. The kind comes from the header tag, or
      from the name access.dat, or from --kind.
  rvtool table scramble FILE OUT [--access]
  rvtool table descramble FILE OUT [--access]
      Scrambles or descrambles a table from offset 16 and sets or clears its
      '$' mark; with --access, the whole file as access.dat.

Scenario (.rvs, UTF-8; one statement = one instruction or command call):
  rvtool asm SOURCE.rvs OUTDIR [--plain]
      Writes Script.src, File.dat, Text.dat, Mem.dat, Point.dat and
      SOURCE.map (labels, texts, files, code lines) into OUTDIR.
  rvtool disasm FOLDER [--map FILE.map] [-o OUT.rvs]
      Prints FOLDER/Script.src with its tables (beside it or in FOLDER/data)
      as source that assembles to the same bytes.
  Source lines:
    label:                    labels are numbered 1, 2, ... in order
    ; comment                 to the end of the line
    .entry LABEL|OFFSET       where the script starts (default: its start)
    .identity auto|N          script identity (auto: a hash of code and tables)
    .const NAME = EXPR        + - * / % << >> & ^ | ~ and parentheses
    .alias NAME = OPERAND     e.g. .alias route = U[R10]
    .table NAME: V, ...       words in Mem.dat; NAME = index of the first
    .file NAME, ...           File.dat entries no operand names
    .text NAME, ID, "..."     a Text.dat entry of its own; NAME = its offset
    .word EXPR, ...           raw code words
    .plain / .bare            plain tables / no nop at code offset 0
    mov|add|sub|mul|div|mod|and|or|xor|shl|sar|eq|ne|le|ge|lt|gt|lor|land DST, SRC
    jmp TARGET | gosub TARGET[, ARG...] | jz LABEL, COND | not Rn | neg Rn
    push SRC | pop DST | enter N | leave N | ret | end | nop | restart
    call COMMAND, Rn          a call without argument pushes
    COMMAND ARG, ... [-> Rn]  pushes the arguments last to first, then calls;
                              the result goes to Rn (default R0)
    proc NAME[, N | , A, B, ...] ... [return] ... endp
                              a subroutine; L[1] is its last argument
  Operands: 12 -5 0x7F NAME none Rn (R0-R254; R252/R253 are the
    assembler's scratch, R254 always 0) U[Rn] S[Rn] T[Rn] T[Rn+S] C[S+Rn]
    C[[S]+Rn] L[I] A[I] EBP; U[100], S[7], T[40] load the index into R253
    first; "text" (a Text.dat offset), @FILE or @"file" (a File.dat number),
    &label (its number), *label (its code offset), $N (string variable),
    #WORD (an operand word as it is). Constants an operand word cannot hold
    are read from Mem.dat.

Sounds:
  rvtool snd synth OUT [--ogg] [--rate HZ] [--channels 1|2] [--bits 8|16]
                   [--quality Q] [--serial N] ITEM...
      A deterministic synthesiser: the items play one after another into a
      WAV file (44100 Hz stereo 16-bit unless told), or into Ogg Vorbis with
      --ogg or an OUT ending in .ogg (quality 0..1, default 0.4; the fixed
      stream serial makes the file reproducible). ITEM:
        tone|square|saw|triangle:FREQ:SECONDS[:AMP]   AMP 0..1, default 0.5
        chord:F1+F2+...:SECONDS[:AMP]    sweep:FROM:TO:SECONDS[:AMP]
        noise:SECONDS[:AMP[:SEED]]       a decaying burst
        speech:SECONDS[:PITCH[:AMP]]     formant beeps, syllable by syllable
        silence:SECONDS    dc:VALUE:SECONDS    index:SECONDS (frame counter)
  rvtool snd info FILE [--at SECONDS]...
      Format, rate, channels and length of a WAV or Ogg file as the runtime
      reads it; "end" and each --at give loop-record byte positions
      (frames x 4).
  rvtool mix create OUT.mix NAME...
      A voice list for a multi-voice line: 1 to 8 names of at most 31 bytes
      (Shift-JIS), record i plays on voice channel i.
  rvtool mix list FILE
      The names, one per line, as the runtime reads them.

Images:
  rvtool img encode OUT INPUT [--format ge|pgd|bmp|tga] [OPTIONS]
      INPUT is a PNG file or a recipe (text; see below). The format comes
      from --format, else from OUT: .bmp, .tga, else GE (a difference image
      when --base is given).
        GE:   --method 0|1|2|3 (3; 0 or any other: raw rows) --bpp 24|32
              (method 3) --lz greedy|literal --pos X,Y --cell W,H
              --rows F,F,... (method 3 row filters: 1 left, 2 up, 4 average)
        PGD:  --base INPUT --base-name NAME [--pgd2] [--bpp 24|32]
              [--area X,Y,W,H] (default: the box around what changed)
        BMP:  --bpp 8|24|32 [--top-down]
        TGA:  --bpp 8|24|32 [--rle] [--top-left] [--mapped]
      Recipe lines: size W H | fill COLOUR | gradient x|y FROM TO [X Y W H] |
      rect X Y W H COLOUR | circle CX CY R COLOUR |
      text X Y SCALE COLOUR TEXT | noise AMOUNT SEED   (COLOUR 0xAARRGGBB)
  rvtool img decode INPUT OUT.png [--base FILE] [--reader software|extended]
      Decodes with the runtime's decoders and prints what the file holds. A
      difference image is applied over its base: --base, else the stored
      name beside INPUT. BMP and TGA use the OpenGL device's reader unless
      --reader software.

Fonts:
  rvtool font make OUT.dat FACE SIZE [--text FILE]... [--chars TEXT]...
      A bitmap font (type 4): FACE is a fontconfig name ("IPAGothic",
      "serif:lang=ja"), SIZE the cell height in pixels (1..1024). Every code
      page 932 character the face has, or with --text/--chars only the
      characters of those UTF-8 texts (a scenario source, for instance).
  rvtool font info FILE.dat [--list]
      Height, ascent and glyph count; --list prints one line per glyph:
      code, character, size, origin, advance.
  rvtool fontex make OUT.tga FACE SIZE SYMBOLS
      A symbol strip for "%n": each character of the UTF-8 text SYMBOLS
      drawn into a SIZE x SIZE cell, symbol 0 first.
  rvtool fontex png OUT.tga STRIP.png
      A symbol strip from a picture: its height is the cell, its width a
      multiple of it; light opaque pixels are ink (grey level x alpha).

Animation scripts:
  rvtool ani make IN.txt OUT.ani
      Assembles an animation script from its text form: one operation per
      line by name with its arguments (decimal or 0x hex), "label N" before
      the operation that label N names, "entry" before the first operation
      to run (default: the first), "raw CODE WORD..." for any bytes, and
      "#" comments. Names: move, move_accele, move_decele, move_sine
      (dx dy dz time), move_ease (flags x y z time), wait, sleep (time),
      wait_random (min max), scale (percent time), alpha (d time), rotate
      (rx ry rz time), offset (dx dy dz), cell (column row), rect (x y w h),
      step (x y period), circle, circle_return (angle x, angle y, radius x,
      radius y, their four deltas, time), jump (label), child (0-7 label),
      yield, end, end_keep.

Exit codes: 0 done, 1 failed (reason on stderr), 2 wrong command line.
)";

}  // namespace

// Strips the program name and the group word, then hands the remaining arguments to that group's
// command function. The group's return value becomes the process exit code. No argument parsing
// happens here beyond choosing the group.
int main(int argc, char** argv) {
  // argv[0] is skipped, so args holds only what the user typed after the program name.
  std::vector<std::string> args(argv + 1, argv + argc);
  // Running with no arguments at all gives a usage error rather than the help text.
  if (args.empty()) return rvtool::usage("missing command");
  // The group is copied before the erase below, which would otherwise change args[0] under a
  // reference.
  const std::string group = args[0];
  args.erase(args.begin());
  // Help is checked before the groups and ignores any further arguments; it goes to stdout with
  // the success code, unlike errors.
  if (group == "help" || group == "--help" || group == "-h") {
    std::fputs(kHelp, stdout);
    return rvtool::kExitOk;
  }
  // Matching is exact and case-sensitive, and each group function receives only the arguments
  // after the group word, so "rvtool pac list a.pac" calls pac_command with {"list", "a.pac"}.
  if (group == "pac") return rvtool::pac_command(args);
  if (group == "table") return rvtool::table_command(args);
  if (group == "asm") return rvtool::asm_command(args);
  if (group == "disasm") return rvtool::disasm_command(args);
  if (group == "snd") return rvtool::snd_command(args);
  if (group == "mix") return rvtool::mix_command(args);
  if (group == "img") return rvtool::img_command(args);
  if (group == "font") return rvtool::font_command(args);
  if (group == "fontex") return rvtool::fontex_command(args);
  if (group == "ani") return rvtool::ani_command(args);
  // Any group word not matched above, including a misspelt one, ends here as a command-line error.
  return rvtool::usage("unknown command '" + group + "'");
}
