// File lookup: loose files over archive members, the system path order,
// names in the game's forms, damaged archives, and the folder utilities.
// Archives are built here with the format library's writer.
#include "files/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/core.h"
#include "format/pac.h"
#include "kiv.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using rovel::format::PacMember;
using rovel_test::TempFolder;

// Narrow literals are Shift-JIS: "表" is 95 5C and "ソ" 83 5C (trail bytes
// that look like '\\'); "ヂ" 83 61 and "ツ" 83 63 (trail bytes that look like
// lower-case letters).
static_assert(sizeof("表") == 3 && "表"[1] == '\\' && "ソ"[1] == '\\');
// The lookups below depend on these exact bytes, so the build stops if narrow literals are
// compiled in any other code page.
static_assert("ヂ"[1] == 'a' && "ツ"[1] == 'c');

// Closes what a lookup opened.
struct Handle {
  // -1 means nothing is open.
  int fd = -1;
  KivFileRange range{};
  Handle() = default;
  // The moved-from handle is set to -1 so only one of the two closes the descriptor; declaring
  // this also removes copying.
  Handle(Handle&& other) noexcept : fd(other.fd), range(other.range) { other.fd = -1; }
  // Assignment is deleted so a handle holding an open descriptor cannot be overwritten and lose
  // it.
  Handle& operator=(Handle&&) = delete;
  ~Handle() {
    if (fd >= 0) ::close(fd);
  }
};

Handle find(const std::vector<std::string>& folders, const std::string& name) {
  Handle h;
  // Every field starts at 7, so the zero-range checks prove a failed lookup cleared the range
  // instead of leaving it alone.
  h.range = {7, 7, 7};  // must come back zeroed when nothing is found
  h.fd = kiv::files_find(folders, name.c_str(), &h.range);
  return h;
}

// What the caller reads: `size` bytes from where the handle stands, which
// must be `start`.
std::string read_member(const Handle& h) {
  // Sentinel strings make a failed lookup or read show plainly in the EXPECT_EQ message.
  if (h.fd < 0) return "<not found>";
  // The lookup must leave the descriptor at the member's first byte: 0 for a loose file, the
  // member's offset inside an archive.
  if (::lseek(h.fd, 0, SEEK_CUR) != static_cast<off_t>(h.range.start)) return "<not at start>";
  EXPECT_EQ(h.range.end, h.range.start + h.range.size);
  std::string data(h.range.size, '\0');
  // KivFileRead must deliver the whole member in one call.
  if (KivFileRead(h.fd, data.data(), h.range.size) != static_cast<int>(h.range.size)) return "<short>";
  return data;
}

// Builds archive bytes with the format library's writer; a failed build is recorded and yields
// whatever out holds.
std::string pac(const std::vector<PacMember>& members) {
  std::string out, error;
  EXPECT_TRUE(rovel::format::pac_build(members, &out, &error)) << error;
  return out;
}

bool zero(const KivFileRange& r) { return r.start == 0 && r.end == 0 && r.size == 0; }

// Game-style request for a stored name: ASCII letters lowered, double-byte
// characters untouched.
std::string lowered(const std::string& name) {
  std::string out = name;
  for (size_t i = 0; i < out.size(); ++i) {
    const auto c = static_cast<unsigned char>(out[i]);
    // A byte of 0x80 or more is taken as a lead byte and its trail byte is skipped, so a trail
    // such as 0x43 is never lowered to 0x63, which would turn テ into ツ.
    if (c >= 0x80) {
      ++i;
    } else if (c >= 'A' && c <= 'Z') {
      out[i] = static_cast<char>(c - 'A' + 'a');
    }
  }
  return out;
}

// A drive-letter form of an absolute Linux path, as the game writes it.
std::string windows_form(const std::string& path) {
  // "/tmp/a/b" becomes "C:\tmp\a\b".
  std::string out = "C:" + path;
  std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

// ---- loose files, archives and the folder order ----

TEST(FilesLookup, LooseFileHidesTheArchiveMemberOfItsFolder) {
  TempFolder t("files");
  fs::create_directory(t / "F");
  t.write("F/a.png", "loose");
  fs::create_directory(t / "F/B.PNG");  // a folder is no file: the member shows
  // The archive for folder F is F.pac beside it, not inside it.
  t.write("F.pac", pac({{"A.PNG", "packed-a"}, {"B.PNG", "packed-b"}}));

  Handle a = find({t / "F"}, "A.PNG");
  EXPECT_EQ(read_member(a), "loose");
  // A loose file starts at 0 and its size is the file's own, five bytes here.
  EXPECT_EQ(a.range.start, 0u);
  EXPECT_EQ(a.range.size, 5u);
  Handle b = find({t / "F"}, "b.png");
  EXPECT_EQ(read_member(b), "packed-b");
  // A member lies after the archive's header and index, so its start is past 0.
  EXPECT_GT(b.range.start, 0u);
}

TEST(FilesLookup, LetterCaseAndFolderPartsFindTheSameMember) {
  TempFolder t("files");
  t.write("F.pac", pac({{"A.PNG", "member"}, {"表.PNG", "double"}}));
  Handle first = find({t / "F"}, "A.PNG");
  ASSERT_GE(first.fd, 0);
  // Everything up to the last '\\' or '/' is dropped and letter case is ignored, so each of these
  // reaches A.PNG at the same offset.
  for (const char* name : {"A.PNG", "a.png", "bg\\a.png", "bg/a.png", "x\\y/A.png"}) {
    SCOPED_TRACE(name);
    Handle h = find({t / "F"}, name);
    EXPECT_EQ(read_member(h), "member");
    EXPECT_EQ(h.range.start, first.range.start);
    EXPECT_EQ(h.range.size, first.range.size);
  }
  // The 0x5C inside 表 is part of the character, not a folder separator.
  for (const char* name : {"表.png", "bg\\表.png", "表\\表.png"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(read_member(find({t / "F"}, name)), "double");
  }
}

TEST(FilesLookup, FoldersAreSearchedInOrder) {
  TempFolder t("files");
  t.write("x.pac", pac({{"BOTH.TXT", "from x"}, {"ONLYX.TXT", "x only"}}));
  t.write("y.pac", pac({{"BOTH.TXT", "from y"}}));
  fs::create_directory(t / "prog");
  t.write("prog/both.txt", "from the program folder");
  t.write("prog/last.txt", "last resort");

  // y's archive is searched before x's, and the loose files in prog are reached only when neither
  // archive holds the name.
  const std::vector<std::string> folders = {t / "y", t / "x", t / "prog"};
  EXPECT_EQ(read_member(find(folders, "both.txt")), "from y");
  EXPECT_EQ(read_member(find(folders, "onlyx.txt")), "x only");
  EXPECT_EQ(read_member(find(folders, "last.txt")), "last resort");
}

TEST(FilesLookup, NotFoundGivesTheInvalidHandleAndAZeroRange) {
  TempFolder t("files");
  fs::create_directory(t / "F");
  t.write("F/present.txt", "x");
  t.write("F.pac", pac({{"MEMBER.TXT", "m"}}));
  // One byte longer than the longest member name the lookup accepts.
  const std::string too_long = std::string(kiv::kMaxMemberName + 1, 'M');
  for (const std::string& name :
       {std::string("missing.txt"), std::string("F"), std::string("sub\\"), std::string(""), too_long}) {
    SCOPED_TRACE(name);
    Handle h = find({t / "F"}, name);
    EXPECT_EQ(h.fd, -1);
    EXPECT_TRUE(zero(h.range));
  }
  // A folder missing on disk, with no archive beside it, yields nothing.
  EXPECT_EQ(find({t / "missing-folder"}, "present.txt").fd, -1);
  // A null name with a null range still gives -1.
  EXPECT_EQ(kiv::files_find({t / "F"}, nullptr, nullptr), -1);
}

TEST(FilesLookup, AnAbsoluteNameSearchesOnlyItsOwnFolder) {
  TempFolder t("files");
  fs::create_directories(t / "game/Save");
  t.write("game/Save/sys.dat", "saved");
  t.write("game/data.pac", pac({{"IN.PAC", "member of data.pac"}}));
  t.write("other.txt", "elsewhere");

  // The drive-letter form in other letter case reaches the same file as the plain Linux path.
  for (const std::string& name : {t / "game/Save/sys.dat", windows_form(t / "game/save/SYS.DAT")}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(read_member(find({t / "game/Save"}, name)), "saved");
  }
  // Its folder's archive counts; the folder list does not.
  EXPECT_EQ(read_member(find({}, windows_form(t / "game/data/in.pac"))), "member of data.pac");
  // other.txt sits in the listed folder, yet the absolute name points into game/Save, so nothing
  // is found.
  EXPECT_EQ(find({t.path()}, windows_form(t / "game/Save/other.txt")).fd, -1);
}

TEST(FilesLookup, ShiftJisRequestsMatchUtf8NamesOnDiskInAnyCase) {
  TempFolder t("files");
  // Names on disk are written as UTF-8, while the requests below are narrow Shift-JIS literals.
  const auto utf8 = [](const char8_t* s) { return std::string(reinterpret_cast<const char*>(s)); };
  fs::create_directories(t / utf8(u8"Data/画像"));
  t.write(utf8(u8"Data/画像/表示ツab.Png"), "utf-8 name");
  t.write(utf8(u8"Data/Sound.PAC"), pac({{"ソース.OGG", "packed"}}));
  // Folders in the list, archives beside them and loose files all ignore
  // letter case and compare in code page 932.
  EXPECT_EQ(read_member(find({t / "data/画像"}, "表示ツAB.PNG")), "utf-8 name");
  EXPECT_EQ(read_member(find({t / "DATA/画像"}, "表示ツab.png")), "utf-8 name");
  // "data/sound" reaches Sound.PAC: the archive beside a folder is matched in any case as well.
  EXPECT_EQ(read_member(find({t / "data/sound"}, "ソース.ogg")), "packed");
  // A lower-case trail byte is part of its character: ツ (83 63) is not ツ
  // with its trail upper-cased (83 43, "テ").
  EXPECT_EQ(find({t / "data/画像"}, "表示テAB.PNG").fd, -1);
}

// ---- archives ----

struct BigArchive {
  std::vector<PacMember> members;
  std::string bytes;
};

// About 300 members: a large bucket, single-entry buckets, double-byte names
// whose trail bytes look like '\\' or lower-case letters, a zero-length
// member and a name of the longest length (31 bytes).
BigArchive big_archive() {
  BigArchive a;
  for (int i = 0; i < 200; ++i) {
    char name[16];
    // Names run A000, A003 … A597, all sharing the bucket of 'A', with gaps such as A001 between
    // stored names.
    std::snprintf(name, sizeof(name), "A%03d.BIN", i * 3);  // gaps between names
    // Data is 0 to 16 repeated letters plus the index, so member sizes differ.
    a.members.push_back({name, std::string(static_cast<size_t>(i % 17), static_cast<char>('a' + i % 26)) +
                                   std::to_string(i)});
  }
  // Eighty names C0 to C79 share the bucket of 'C'.
  for (int i = 0; i < 80; ++i) a.members.push_back({"C" + std::to_string(i), "c" + std::to_string(i * i)});
  for (const char* name : {"B.DAT", "0.TXT", "_", "~TILDE", "Z", "表.PNG", "表示.PNG", "能力.DAT", "ソ.BIN",
                           "ソース.TXT", "ツAB.PNG", "ヂ.OGG", "ドラマ.OGG", "ヂヂヂ"})
    a.members.push_back({name, std::string("data of ") + name});
  a.members.push_back({"EMPTY.DAT", ""});
  // 27 letters and ".BIN" make the 31-byte name.
  a.members.push_back({std::string(27, 'L') + ".BIN", "longest"});
  a.bytes = pac(a.members);
  return a;
}

TEST(FilesArchive, EveryMemberIsFoundAndEveryAbsentNameIsNot) {
  TempFolder t("files");
  const BigArchive a = big_archive();
  t.write("F.pac", a.bytes);
  std::vector<rovel::format::PacEntry> entries;
  std::string error;
  ASSERT_TRUE(rovel::format::pac_entries(a.bytes, &entries, &error)) << error;

  for (const PacMember& m : a.members) {
    // Each member is asked for by its stored name, lowered, and lowered behind a folder part.
    for (const std::string& request : {m.name, lowered(m.name), "bg\\" + lowered(m.name)}) {
      SCOPED_TRACE(request);
      Handle h = find({t / "F"}, request);
      ASSERT_GE(h.fd, 0);
      EXPECT_EQ(read_member(h), m.data);
      // The range must match the offset and size the writer recorded, read back with pac_entries.
      const auto e = std::find_if(entries.begin(), entries.end(),
                                  [&](const rovel::format::PacEntry& e) { return e.name == m.name; });
      ASSERT_NE(e, entries.end());
      EXPECT_EQ(h.range.start, e->offset);
      EXPECT_EQ(h.range.size, e->size);
    }
  }

  // Absent names in full buckets, before, after and between their entries,
  // in single-entry buckets, and in buckets no member uses.
  for (const std::string& absent :
       {std::string("A000.BI"), std::string("A001.BIN"), std::string("A298.BIN"), std::string("A999.BIN"),
        std::string("A"), std::string("A000.BIN0"), std::string("B.DAX"), std::string("B"), std::string("Z0"),
        std::string("表"), std::string("表.PNGX"), std::string("ツAB.PN"), std::string("ヂ.OG"),
        std::string("Y.DAT"), std::string("\xFF.BIN"), std::string(27, 'L') + ".BIM",
        std::string(28, 'L') + ".BIN"}) {
    // A001.BIN falls in a gap, A298.BIN is no multiple of three, 28 letters and ".BIN" is one byte
    // longer than any stored name, and the name starting with byte 0xFF lands in a bucket no
    // member uses.
    SCOPED_TRACE(absent);
    Handle h = find({t / "F"}, absent);
    EXPECT_EQ(h.fd, -1);
    EXPECT_TRUE(zero(h.range));
  }
}

// Writes v little-endian at byte at, the order the archive fields are patched in.
void put32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}
// Reads four bytes at at, little-endian.
uint32_t get32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(s[at + i])) << (8 * i);
  return v;
}
// Where the entry of a stored name starts.
size_t entry_of(const std::string& archive, const std::string& name) {
  // Entries are 40 bytes apart from kPacEntriesOffset; the name takes the first 32, and strnlen
  // caps it there so a name filling all 32 bytes still compares.
  for (size_t at = rovel::format::kPacEntriesOffset; at + 40 <= archive.size(); at += 40) {
    if (std::string(archive.data() + at, strnlen(archive.data() + at, 32)) == name) return at;
  }
  ADD_FAILURE() << "no entry " << name;
  return 0;
}
// Each value of a name's first byte owns an 8-byte bucket after a 12-byte header; the patches
// below treat the first word as the bucket's first entry index and the second as its entry count.
size_t bucket_of(char first) { return 12 + static_cast<unsigned char>(first) * 8u; }

TEST(FilesArchive, DamagedArchivesFindNothing) {
  const BigArchive good = big_archive();
  const uint32_t file_size = static_cast<uint32_t>(good.bytes.size());
  // The index end the bucket patches measure against.
  const uint32_t entries = (file_size - 2052) / 40;  // more than the real ones: reaches into the data
  struct Damage {
    const char* what;
    std::function<void(std::string&)> patch;
    std::vector<std::string> lost;  // names that must no longer be found
  };
  // Each case patches a copy of the good archive; in an entry, offset 32 holds the size and offset
  // 36 the start, as these patches use them. Only the listed names are checked.
  const std::vector<Damage> damages = {
      {"member runs past the end",
       [](std::string& s) { put32(s, entry_of(s, "B.DAT") + 32, static_cast<uint32_t>(s.size())); },
       {"B.DAT"}},
      {"member starts past the end",
       [](std::string& s) { put32(s, entry_of(s, "A300.BIN") + 36, static_cast<uint32_t>(s.size()) + 1); },
       {"A300.BIN"}},
      {"offset + size wraps 2^32",
       [](std::string& s) {
         // 0xFFFFFFF0 + 0x20 is 0x100000010, which wraps in 32 bits to 0x10, a start inside the
         // file.
         put32(s, entry_of(s, "B.DAT") + 32, 0x20);
         put32(s, entry_of(s, "B.DAT") + 36, 0xFFFFFFF0u);
       },
       {"B.DAT"}},
      {"size of 4 GiB - 1", [](std::string& s) { put32(s, entry_of(s, "Z") + 32, 0xFFFFFFFFu); }, {"Z"}},
      {"bucket count runs past the end",
       [](std::string& s) { put32(s, bucket_of('A') + 4, 0xFFFFFFFFu); },
       {"A000.BIN", "A300.BIN", "A597.BIN"}},
      {"bucket ends one entry past the end",
       [entries](std::string& s) { put32(s, bucket_of('A') + 4, entries + 1 - get32(s, bucket_of('A'))); },
       {"A000.BIN", "A300.BIN", "A597.BIN"}},
      {"huge first entry", [](std::string& s) { put32(s, bucket_of('B'), 0xFFFFFFF0u); }, {"B.DAT"}},
      // 0x06666667 * 40 wraps 32 bits to 0x18: arithmetic in 32 bits would
      // land on real entries.
      {"first entry wrapping in 32 bits",
       [](std::string& s) { put32(s, bucket_of('C'), 0x06666667u); },
       {"C0", "C1", "C79"}},
      {"index cut short", [](std::string& s) { s.resize(2051); }, {"B.DAT", "A000.BIN", "Z"}},
      {"header only", [](std::string& s) { s.resize(12); }, {"B.DAT", "A000.BIN"}},
      {"empty file", [](std::string& s) { s.clear(); }, {"B.DAT"}},
      {"entries cut inside the bucket",
       [](std::string& s) { s.resize(entry_of(s, "A300.BIN") + 20); },
       {"A000.BIN", "A300.BIN", "A597.BIN", "Z"}},
  };
  // Each case gets its own folder and a fresh copy, so damage never carries over.
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    TempFolder t("files");
    std::string bytes = good.bytes;
    d.patch(bytes);
    t.write("F.pac", bytes);
    for (const std::string& name : d.lost) {
      SCOPED_TRACE(name);
      Handle h = find({t / "F"}, name);
      EXPECT_EQ(h.fd, -1);
      EXPECT_TRUE(zero(h.range));
    }
  }
}

TEST(FilesArchive, AStored32ByteNameMatchesOnlyA32ByteRequest) {
  // The writer keeps room for a terminator; an archive made elsewhere may
  // fill all 32 bytes.
  const std::string name31 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234";
  ASSERT_EQ(name31.size(), 31u);
  std::string bytes = pac({{name31, "thirty-two"}, {"B.DAT", "b"}});
  // The writer's terminator at byte 31 is overwritten, so the stored name is 32 bytes with no
  // terminator.
  bytes[entry_of(bytes, name31) + 31] = 'X';
  TempFolder t("files");
  t.write("F.pac", bytes);
  // A request of exactly those 32 bytes, in any letter case, matches it.
  EXPECT_EQ(read_member(find({t / "F"}, name31 + "X")), "thirty-two");
  EXPECT_EQ(read_member(find({t / "F"}, lowered(name31) + "x")), "thirty-two");
  // The 31-byte prefix, a 33-byte name and the name with an extension all miss.
  EXPECT_EQ(find({t / "F"}, name31).fd, -1);
  EXPECT_EQ(find({t / "F"}, name31 + "XY").fd, -1);
  EXPECT_EQ(find({t / "F"}, name31 + "X.BIN").fd, -1);
}

// ---- the system path list and the exports ----

class FilesSystemPaths : public ::testing::Test {
 protected:
  // The system path list lives between files_create and files_destroy.
  void SetUp() override { ASSERT_TRUE(kiv::files_create()); }
  void TearDown() override { kiv::files_destroy(); }
};

TEST_F(FilesSystemPaths, TheNewestPathIsSearchedFirst) {
  TempFolder t("files");
  t.write("x.pac", pac({{"SAME.TXT", "from x"}, {"X.TXT", "x only"}}));
  t.write("y.pac", pac({{"SAME.TXT", "from y"}}));
  // A drive-letter form and a Linux path with a trailing backslash are both accepted.
  ASSERT_EQ(KivSystemPathSet(windows_form(t / "x").c_str()), 1);
  ASSERT_EQ(KivSystemPathSet((t / "y\\").c_str()), 1);

  KivFileRange range{};
  Handle same;
  // y was set last, so its archive is searched first.
  same.fd = KivFileCreate("same.txt", &same.range);
  EXPECT_EQ(read_member(same), "from y");
  Handle x;
  x.fd = KivFileCreate("bg\\X.txt", &x.range);
  EXPECT_EQ(read_member(x), "x only");

  EXPECT_EQ(KivSystemPathClear(), 1);
  // After the list is cleared nothing is found, and the range is zeroed although it held other
  // values.
  range = {1, 2, 3};
  EXPECT_EQ(KivFileCreate("same.txt", &range), -1);
  EXPECT_TRUE(zero(range));
}

TEST_F(FilesSystemPaths, FullPathIsTheLooseFileOnDisk) {
  TempFolder t("files");
  fs::create_directory(t / "Data");
  t.write("Data/Img.PNG", "png");
  t.write("Data.pac", pac({{"PACKED.PNG", "p"}}));
  ASSERT_EQ(KivSystemPathSet((t / "data").c_str()), 1);

  const std::string expected = t / "Data/Img.PNG";
  const uint32_t length = static_cast<uint32_t>(expected.size());
  // Eight spare 'x' bytes past the size the call is told show how far it writes.
  std::vector<char> out(length + 8, 'x');
  // A buffer exactly as long as the path leaves no room for the terminator, so the call returns 0.
  EXPECT_EQ(KivFileGetFullPath(out.data(), length, "bg\\img.png"), 0);  // no room for the terminator
  ASSERT_EQ(KivFileGetFullPath(out.data(), length + 4, "bg\\img.png"), 1);
  EXPECT_EQ(std::string(out.data()), expected);
  // With four bytes to spare, the path is written and the rest of the given size is zero-filled;
  // the byte just past it stays 'x'.
  EXPECT_EQ(std::string(out.data() + length, 4), std::string(4, '\0'));
  EXPECT_EQ(out[length + 4], 'x');
  const int fd = ::open(out.data(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  if (fd >= 0) ::close(fd);
  // length + 1 is just enough; the name without a folder part finds the same file.
  ASSERT_EQ(KivFileGetFullPath(out.data(), length + 1, "IMG.PNG"), 1);
  EXPECT_EQ(std::string(out.data()), expected);

  // A member that lives only in an archive has no path of its own.
  char small[512];
  // A member found only inside an archive has no full path, so the call returns 0 just as for a
  // missing name.
  EXPECT_EQ(KivFileGetFullPath(small, sizeof(small), "packed.png"), 0);
  EXPECT_EQ(KivFileGetFullPath(small, sizeof(small), "missing.png"), 0);
}

TEST_F(FilesSystemPaths, CreatingKeepsTheCallersSpellingUnlessTheFileExistsInAnyCase) {
  TempFolder t("files");
  fs::create_directory(t / "save");
  // Wraps KivFileCreateEx with share mode 0 and the normal attribute, returning an owning handle.
  const auto open_ex = [](const std::string& name, uint32_t access, uint32_t disposition) {
    Handle h;
    h.fd = KivFileCreateEx(name.c_str(), access, 0, disposition, kKivFileAttributeNormal, &h.range);
    return h;
  };
  const uint32_t rw = kKivGenericRead | kKivGenericWrite;
  {
    // The existing folder save is reached through SAVE, and the new file keeps the caller's
    // spelling Sys.Dat, as the check below shows.
    Handle h = open_ex(windows_form(t / "SAVE/Sys.Dat"), rw, kKivCreateAlways);
    ASSERT_GE(h.fd, 0);
    ASSERT_EQ(::write(h.fd, "12345", 5), 5);
  }
  EXPECT_TRUE(fs::is_regular_file(t / "save/Sys.Dat"));
  {
    Handle h = open_ex(t / "save/SYS.DAT", kKivGenericRead, kKivOpenExisting);
    EXPECT_EQ(read_member(h), "12345");
  }
  EXPECT_EQ(open_ex(t / "save/sys.dat", rw, kKivCreateNew).fd, -1);  // exists in another case
  EXPECT_EQ(open_ex(t / "save/sys.dat", kKivGenericRead, kKivTruncateExisting).fd, -1);  // no write access
  EXPECT_EQ(open_ex(t / "save/sys.dat", rw, 0).fd, -1);  // no such disposition
  // OpenExisting on a name present in no case fails.
  EXPECT_EQ(open_ex(t / "save/new.dat", kKivGenericRead, kKivOpenExisting).fd, -1);
  {
    // Truncation finds Sys.Dat through another case; range.size reports the emptied file.
    Handle h = open_ex(t / "save/SYS.dat", rw, kKivTruncateExisting);
    ASSERT_GE(h.fd, 0);
    EXPECT_EQ(h.range.size, 0u);
  }
  {
    // OpenAlways creates the missing file under the caller's spelling.
    Handle h = open_ex(t / "save/New.Dat", rw, kKivOpenAlways);
    EXPECT_GE(h.fd, 0);
  }
  // Only the two first spellings are on disk: later opens in other cases reused Sys.Dat instead of
  // making another file.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(t / "save")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"New.Dat", "Sys.Dat"}));

  // A relative name is created in the newest system path whose folder
  // exists.
  fs::create_directory(t / "older");
  ASSERT_EQ(KivSystemPathSet((t / "older").c_str()), 1);
  ASSERT_EQ(KivSystemPathSet((t / "newer").c_str()), 1);  // not on disk
  // newer is searched first but has no folder, so the file goes to older.
  ASSERT_GE(open_ex("Made.txt", kKivGenericWrite, kKivCreateNew).fd, 0);
  EXPECT_TRUE(fs::is_regular_file(t / "older/Made.txt"));
}

TEST_F(FilesSystemPaths, HandlesSeekReadAndReportTheirSize) {
  TempFolder t("files");
  t.write("F.pac", pac({{"A.TXT", "0123456789"}, {"B.TXT", "abcdefghij"}}));
  ASSERT_EQ(KivSystemPathSet((t / "F").c_str()), 1);
  Handle h;
  h.fd = KivFileCreate("b.txt", &h.range);
  ASSERT_GE(h.fd, 0);
  // The size is that of the whole archive file, not of the member.
  EXPECT_EQ(KivFileSize(h.fd), static_cast<int64_t>(t.read("F.pac").size()));

  char buffer[16] = {};
  // start + 3 in "abcdefghij" lands on 'd'; after reading "de", a relative move of 2 skips "fg" to
  // 'h'.
  ASSERT_EQ(KivFileSetFilePointer(h.fd, h.range.start + 3, kKivFileBegin), 1);
  EXPECT_EQ(KivFileRead(h.fd, buffer, 2), 2);
  EXPECT_EQ(std::string(buffer, 2), "de");
  ASSERT_EQ(KivFileSetFilePointer(h.fd, 2, kKivFileCurrent), 1);
  EXPECT_EQ(KivFileRead(h.fd, buffer, 1), 1);
  EXPECT_EQ(buffer[0], 'h');
  // From the end of the file, -3 lands on "hij", the archive's last three bytes.
  ASSERT_EQ(KivFileSetFilePointer(h.fd, -3, kKivFileEnd), 1);
  EXPECT_EQ(KivFileRead(h.fd, buffer, sizeof(buffer)), 3);  // short only at the end
  EXPECT_EQ(std::string(buffer, 3), "hij");
  EXPECT_EQ(KivFileRead(h.fd, buffer, sizeof(buffer)), 0);

  // A move before the file start, an unknown origin and a bad descriptor each give 0; read and
  // size on -1 give -1 and closing -1 gives 0.
  EXPECT_EQ(KivFileSetFilePointer(h.fd, -1, kKivFileBegin), 0);
  EXPECT_EQ(KivFileSetFilePointer(h.fd, 0, 3), 0);
  EXPECT_EQ(KivFileSetFilePointer(-1, 0, kKivFileBegin), 0);
  EXPECT_EQ(KivFileRead(-1, buffer, 1), -1);
  EXPECT_EQ(KivFileSize(-1), -1);
  EXPECT_EQ(KivFileClose(-1), 0);
  EXPECT_EQ(KivFileClose(h.fd), 1);
  // Cleared so the Handle destructor does not close the descriptor again.
  h.fd = -1;
}

TEST(FilesLifecycle, KivInitOwnsTheListAndRelativePathsStartAtTheProgramFolder) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("KIV_MSGBOX", "no", 1);
  unsetenv("KIV_AUTOMATION");
  TempFolder t("files");
  fs::create_directory(t / "Data");
  t.write("Data/x.txt", "in data");
  t.write("top.txt", "in the program folder");

  // Before KivInit there is no list to change, so both calls return 0.
  EXPECT_EQ(KivSystemPathSet("data"), 0);  // no list before KivInit
  EXPECT_EQ(KivSystemPathClear(), 0);
  KivSystemParameters p;
  KivDefaultCreate(&p);
  p.start_proc = [] { return 0; };
  p.system_flags &= ~kKivFlag3D;
  p.client_width = p.screen_width = 320;
  p.client_height = p.screen_height = 240;
  // The program folder; relative system paths are resolved against it.
  p.instance = const_cast<char*>(t.path().c_str());
  ASSERT_EQ(KivInit(&p), 1);

  // Counted after init, so only the list's own strings can change it.
  const int live = kiv::memory_live_count();
  ASSERT_EQ(KivSystemPathSet("data"), 1);
  char path[1024];
  // The relative "data" finds the folder Data in another case.
  ASSERT_EQ(KivFileGetFullPath(path, sizeof(path), "X.TXT"), 1);
  EXPECT_EQ(std::string(path), t / "Data/x.txt");
  // top.txt is found in the program folder itself, which is not in the list.
  ASSERT_EQ(KivFileGetFullPath(path, sizeof(path), "top.txt"), 1);
  EXPECT_EQ(std::string(path), t / "top.txt");
  // The list owns its strings and frees them.
  EXPECT_EQ(KivSystemPathClear(), 1);
  EXPECT_EQ(kiv::memory_live_count(), live);
  // Once the list is empty, Data/x.txt is out of reach.
  EXPECT_EQ(KivFileGetFullPath(path, sizeof(path), "X.TXT"), 0);

  // Left set on purpose: KivUninit frees the list, after which setting a path returns 0 again.
  ASSERT_EQ(KivSystemPathSet("data"), 1);  // freed by KivUninit
  EXPECT_EQ(KivUninit(), 1);
  EXPECT_EQ(KivSystemPathSet("data"), 0);
}

// ---- names and folder utilities ----

TEST(FilesNames, GameNamesInLinuxForm) {
  struct Case {
    std::string name;
    bool absolute;
    std::string native;
  };
  // A drive letter is dropped, a leading "\\\\" keeps both slashes, a single leading backslash
  // becomes '/' without counting as absolute, and a bare "C:" is neither absolute nor changed.
  const Case cases[] = {
      {"C:\\game\\save\\a.dat", true, "/game/save/a.dat"},
      {"d:/x", true, "/x"},
      {"\\\\server\\share", true, "//server/share"},
      {"/usr/share", true, "/usr/share"},
      {"\\rooted", false, "/rooted"},
      {"data\\bg\\a.png", false, "data/bg/a.png"},
      {"表\\ソ\\a", false, "表/ソ/a"},
      {"C:", false, "C:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kiv::is_absolute_name(c.name.c_str()), c.absolute);
    EXPECT_EQ(kiv::native_path(c.name.c_str()), c.native);
  }
}

TEST(FilesFolders, CreateTreeExistsAndExtension) {
  TempFolder t("files");
  fs::create_directory(t / "Save");
  // Save exists already, so the lower-case save in the request reuses it and only slot and one are
  // made.
  ASSERT_TRUE(kiv::folder_create_tree(windows_form(t / "save\\slot\\one").c_str()));
  EXPECT_TRUE(fs::is_directory(t / "Save/slot/one"));
  EXPECT_FALSE(fs::exists(t / "save"));  // the existing level in another case was used
  // A tree already present in full returns true.
  ASSERT_TRUE(kiv::folder_create_tree((t / "Save/slot/one").c_str()));  // all there already
  t.write("Save/file", "f");
  // A regular file in the way, a relative name and a 261-byte name are all refused.
  EXPECT_FALSE(kiv::folder_create_tree((t / "Save/file/below").c_str()));
  EXPECT_FALSE(kiv::folder_create_tree("relative\\folder"));
  EXPECT_FALSE(kiv::folder_create_tree(("/" + std::string(260, 'x')).c_str()));

  // 1 for a file, 2 for a folder, 0 for nothing, also 0 below a file; letter case is ignored.
  EXPECT_EQ(kiv::path_exists((t / "SAVE/FILE").c_str()), 1);
  EXPECT_EQ(kiv::path_exists(windows_form(t / "save\\Slot").c_str()), 2);
  EXPECT_EQ(kiv::path_exists((t / "Save/none").c_str()), 0);
  EXPECT_EQ(kiv::path_exists((t / "Save/file/below").c_str()), 0);

  struct Ext {
    const char* name;
    const char* extension;
    bool match;
  };
  // Letter case is ignored and only the part after the last dot counts; a name with no dot has no
  // extension, and "a." matches the empty one.
  for (const Ext& e : {Ext{"a.PNG", "png", true}, Ext{"a.b.ogg", "OGG", true}, Ext{"a.png.bak", "png", false},
                       Ext{"png", "png", false}, Ext{"a.", "", true}, Ext{"表.bmp", "BMP", true}}) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(kiv::extension_is(e.name, e.extension), e.match);
  }
}

}  // namespace
