// system.dat and access.dat: the player's settings, read and viewed state.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "format/scramble.h"
#include "common/bytes.h"
#include "context.h"
#include "data/data.h"

namespace rovel {
namespace {

// Written as the first u16 of system.dat; system_data_parse skips it without comparing.
constexpr uint16_t kSystemFormat = 15;
// The bytes before the text-read size word: the format word (2), the settings block (816), the
// sound settings (1008) and 1024 system variables of 4 bytes each, 5922 in all. The parse takes
// its copy offsets from it.
constexpr size_t kFixedPart = 2 + kSystemBlockSize + kSoundSettingsSize + kSystemMemoryWords * 4;
// The states grow with the scenario; anything this large is a damaged file.
constexpr uint32_t kMaxStateSize = 64u << 20;
// Counts above these limits still get a new system file; a message box only warns.
constexpr uint32_t kMaxTextIds = 200000;
constexpr uint32_t kMaxFiles = 65536;

std::string save_path(const EngineContext& ctx, const char* name) {
  return std::string(ctx.data.save_folder) + "/" + name;
}

// Fails when the file cannot be opened or is larger than `limit`. It also fails when a read
// returns 0 or an error before the size that fstat reported is filled; `out` is then resized but
// only partly filled.
bool read_whole(const std::string& path, std::string* out, size_t limit) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) <= limit;
  if (ok) {
    out->resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (ok && done < out->size()) {
      const ssize_t n = read(fd, out->data() + done, out->size() - done);
      ok = n > 0;
      if (ok) done += static_cast<size_t>(n);
    }
  }
  close(fd);
  return ok;
}

// Reads a u32 at `offset` of a looked-up file (the header of a table, the
// identity of the script).
bool read_u32_of(const char* name, uint32_t offset, uint32_t* out) {
  // The looked-up file is only read forward here, so the bytes before `offset` are read and
  // dropped in chunks of up to 16. For offset 12 that is one read of 12, then the 4-byte value. A
  // file shorter than offset + 4 fails before any read.
  KivFileRange range{};
  const int fd = KivFileCreate(name, &range);
  if (fd < 0) return false;
  uint8_t b[4];
  bool ok = range.size >= offset + 4;
  for (uint32_t skipped = 0; ok && skipped < offset;) {
    uint8_t sink[16];
    const uint32_t n = std::min<uint32_t>(sizeof(sink), offset - skipped);
    ok = KivFileRead(fd, sink, n) == static_cast<int>(n);
    skipped += n;
  }
  ok = ok && KivFileRead(fd, b, 4) == 4;
  KivFileClose(fd);
  if (ok) *out = load_u32(b);
  return ok;
}

// The fixed part after the format word: the player's settings, the sound
// settings (laid out by the sound room) and the system variables.
void sync_fixed_part(ByteSync& s, SystemBlock& b, uint8_t (&sound)[kSoundSettingsSize],
                     int32_t (&memory)[kSystemMemoryWords]) {
  // One routine for both directions keeps the read and write layouts identical. The 4 bytes of
  // identity, 11 settings words of 4 bytes and 768 colour bytes make up exactly the 816 of
  // kSystemBlockSize.
  s.u32(b.script_identity);
  for (int32_t* v : {&b.mosaic_all_thumbnails, &b.full_screen, &b.skip_unread, &b.effects_enabled,
                     &b.aspect_position, &b.newest_slot, &b.auto_speed, &b.text_speed, &b.cursor_hide_time,
                     &b.window_base_override, &b.window_alpha_override})
    s.i32(*v);
  s.bytes(b.speaker_colours, sizeof(b.speaker_colours));
  s.bytes(sound, sizeof(sound));
  for (int32_t& v : memory) s.i32(v);
}

uint8_t* alloc_state(uint32_t size) {
  return static_cast<uint8_t*>(KivMemoryAlloc(static_cast<int>(size), 1));
}

// Zero sizes make the text-read and image-access lookups treat every id as out of range until new
// states are set.
void free_states(EngineContext& ctx) {
  KivMemoryFree(ctx.access.text_read);
  KivMemoryFree(ctx.access.image_access);
  ctx.access.text_read = ctx.access.image_access = nullptr;
  ctx.access.text_read_size = ctx.access.image_access_size = 0;
}

}  // namespace

bool read_script_identity(uint32_t* out) { return read_u32_of("Script.src", 4, out); }

// The whole context is zeroed except the access list pointer and the two folder strings, which are
// copied aside first. The states are freed beforehand because the memset would drop their only
// pointers. The defaults below then set the non-zero settings, and room_defaults runs before the
// write so that its part is saved.
bool system_data_create(EngineContext& ctx, void (*room_defaults)(EngineContext&)) {
  free_states(ctx);
  KivList* list = ctx.access.list;
  DataRegion data = ctx.data;  // the folders it was given
  std::memset(&ctx, 0, sizeof(ctx));
  ctx.access.list = list;
  std::memcpy(ctx.data.save_folder, data.save_folder, sizeof(data.save_folder));
  std::memcpy(ctx.data.caption, data.caption, sizeof(data.caption));
  SystemBlock& s = ctx.system;
  s.effects_enabled = 1;
  s.aspect_position = 1;
  s.newest_slot = -1;
  s.auto_speed = 50;
  s.text_speed = 50;
  s.window_base_override = -1;
  s.window_alpha_override = -1;
  room_defaults(ctx);
  // Script.src's word at offset 4 is the identity. The words at offset 12 of Text.dat and File.dat
  // are taken as the counts that size the two bit arrays.
  if (!read_u32_of("Script.src", 4, &s.script_identity)) {
    KivErrorLogPrintf("システムファイルの作成に失敗。[Script.rc]");
    return false;
  }
  uint32_t texts = 0;
  if (!read_u32_of("Text.dat", 12, &texts)) {
    KivErrorLogPrintf("システムファイルの作成に失敗。[Text.dat]");
    return false;
  }
  // The oversize check only warns; creation goes on with the larger count.
  if (texts > kMaxTextIds)
    KivMessageBox("テキストワード数が基準値をオーバーしました。\n管理者に報告してください。", "警告",
                  kKivMbOk | kKivMbIconWarning);
  // A count beyond what memory can hold is a damaged table, not a big game.
  if (texts / 8 + 1 > kMaxStateSize || !(ctx.access.text_read = alloc_state(texts / 8 + 1))) {
    KivErrorLogPrintf("システムファイルの作成に失敗。[メモリ不足 : 0x00]");
    return false;
  }
  // One bit per text id, plus a spare byte: 100 ids give 100 / 8 + 1 = 13 bytes, which covers ids
  // 0 to 103.
  ctx.access.text_read_size = texts / 8 + 1;
  uint32_t files = 0;
  if (!read_u32_of("File.dat", 12, &files)) {
    KivErrorLogPrintf("システムファイルの作成に失敗。[File.dat]");
    return false;
  }
  if (files >= kMaxFiles)
    KivMessageBox("画像ファイル数が基準値をオーバーしました。\n管理者に報告してください。", "警告",
                  kKivMbOk | kKivMbIconWarning);
  if (files / 4 + 1 > kMaxStateSize || !(ctx.access.image_access = alloc_state(files / 4 + 1))) {
    KivErrorLogPrintf("システムファイルの作成に失敗。[メモリ不足 : 0x01]");
    return false;
  }
  // Two bits per file number: 10 files give 10 / 4 + 1 = 3 bytes.
  ctx.access.image_access_size = files / 4 + 1;
  // Written at once so that the next start finds system.dat; system_data_save logs its own
  // failure.
  system_data_save(ctx);
  KivErrorLogPrintf("システムファイルを作成。");
  return true;
}

bool system_data_load(EngineContext& ctx) {
  std::string file;
  // The limit is the largest file a parse could accept: the fixed part, two size words and two
  // states of at most kMaxStateSize each.
  if (!read_whole(save_path(ctx, "system.dat"), &file, kFixedPart + 8 + 2ull * kMaxStateSize)) {
    KivErrorLogPrintf("システムファイルの読み込みに失敗。[file open error]");
    return false;
  }
  if (!system_data_parse(reinterpret_cast<const uint8_t*>(file.data()), file.size(), ctx)) return false;
  // The loaded settings reach the effects, window mode and cursor only after a successful parse; a
  // failed parse changes neither ctx nor these.
  KivEffectEnable(ctx.system.effects_enabled);
  KivWindowChangeMode(ctx.system.full_screen ? 1 : 0);
  KivCursorSetAutoHideTime(ctx.system.cursor_hide_time);
  return true;
}

// Everything is read into locals and allocated before ctx changes, so any failure returns false
// with the old settings and states still in place.
bool system_data_parse(const uint8_t* data, size_t size, EngineContext& ctx) {
  ByteReader in(data, size);
  // The format word is skipped without being compared to kSystemFormat.
  in.skip(2);
  SystemBlock system{};
  uint8_t sound[kSoundSettingsSize];
  int32_t memory[kSystemMemoryWords];
  ByteSync sync(in);
  sync_fixed_part(sync, system, sound, memory);
  // The text-read size. The check below also requires 4 bytes after its state, for the image size
  // word.
  const uint32_t t = in.u32();
  // The stored sizes must account for the file exactly; anything else is a
  // damaged file, and the caller starts with fresh data instead.
  if (!in.ok() || t > kMaxStateSize || in.left() < static_cast<size_t>(t) + 4) {
    KivErrorLogPrintf("システムファイルの読み込みに失敗。[file open error]");
    return false;
  }
  in.skip(t);
  const uint32_t f = in.u32();
  // Exactness is checked here: after the image-access size word, exactly f bytes must remain, so
  // any trailing bytes fail the load.
  if (!in.ok() || f > kMaxStateSize || in.left() != f) {
    KivErrorLogPrintf("システムファイルの読み込みに失敗。[file open error]");
    return false;
  }
  // A zero size keeps a null state, which the bit lookups treat as empty.
  uint8_t* text_read = t ? alloc_state(t) : nullptr;
  if (t && !text_read) {
    KivErrorLogPrintf("システムファイルの読み込みに失敗。[memory allocate error : 0x00]");
    return false;
  }
  uint8_t* image_access = f ? alloc_state(f) : nullptr;
  if (f && !image_access) {
    KivMemoryFree(text_read);
    KivErrorLogPrintf("システムファイルの読み込みに失敗。[memory allocate error : 0x01]");
    return false;
  }
  const uint8_t* base = data;
  // The offsets follow the layout just validated. Text bits start after the fixed part and one
  // size word. Image bits start after both size words and the t text bytes, so with t = 13 they
  // begin at kFixedPart + 21.
  if (t) std::memcpy(text_read, base + kFixedPart + 4, t);
  if (f) std::memcpy(image_access, base + kFixedPart + 8 + t, f);

  // Only now are the old states freed and the new ones installed; both allocations then belong to
  // ctx.access.
  free_states(ctx);
  ctx.system = system;
  std::memcpy(ctx.sound_settings, sound, sizeof(sound));
  std::memcpy(ctx.system_memory, memory, sizeof(memory));
  ctx.access.text_read = text_read;
  ctx.access.text_read_size = t;
  ctx.access.image_access = image_access;
  ctx.access.image_access_size = f;
  return true;
}

bool system_data_save(EngineContext& ctx) {
  // Refreshed from the actual window mode, so the saved flag matches the screen rather than the
  // last value loaded.
  ctx.system.full_screen = KivCheckWindowMode();
  ByteWriter out;
  out.u16(kSystemFormat);
  ByteSync sync(out);
  sync_fixed_part(sync, ctx.system, ctx.sound_settings, ctx.system_memory);
  // Each state is written as a u32 size followed by its bytes, the layout that system_data_parse
  // requires exactly.
  out.u32(ctx.access.text_read_size);
  if (ctx.access.text_read_size) out.bytes(ctx.access.text_read, ctx.access.text_read_size);
  out.u32(ctx.access.image_access_size);
  if (ctx.access.image_access_size) out.bytes(ctx.access.image_access, ctx.access.image_access_size);
  if (!write_file_atomically(save_path(ctx, "system.dat"), out.data())) {
    KivErrorLogPrintf("システムファイルの書き込みに失敗。[%s]", save_path(ctx, "system.dat").c_str());
    return false;
  }
  return true;
}

void access_list_load(EngineContext& ctx) {
  // The list is created even when access.dat is missing or over 64 MiB, so adds and finds work on
  // an empty list.
  if (!ctx.access.list) ctx.access.list = KivListCreate();
  std::string file;
  if (read_whole(save_path(ctx, "access.dat"), &file, 64u << 20))
    access_list_parse(reinterpret_cast<uint8_t*>(file.data()), file.size(), ctx);
}

void access_list_parse(uint8_t* data, size_t size, EngineContext& ctx) {
  // Descrambles the caller's buffer in place before splitting it into 33-byte records.
  format::descramble(data, size);
  // A damaged tail shorter than one record is dropped.
  for (size_t at = 0; at + kAccessRecordSize <= size; at += kAccessRecordSize) {
    // The extra zero byte ends a name that fills all 32 bytes, so the length check in
    // access_list_add stops there. Records are appended after any already in the list, duplicates
    // included.
    char name[kFileNameSize + 1] = {};
    std::memcpy(name, data + at, kFileNameSize);
    access_list_add(ctx, name, data[at + kFileNameSize]);
  }
}

bool access_list_save(const EngineContext& ctx) {
  std::string bytes;
  // Records are taken in list order and scrambled as one buffer, the reverse of access_list_parse.
  const int n = ctx.access.list ? KivListGetDataCount(ctx.access.list, 0) : 0;
  for (int i = 0; i < n; ++i)
    bytes.append(static_cast<const char*>(KivListGetData(ctx.access.list, 0, static_cast<uint32_t>(i))),
                 kAccessRecordSize);
  format::scramble(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
  return write_file_atomically(save_path(ctx, "access.dat"), bytes);
}

bool access_list_add(EngineContext& ctx, const char* name, uint8_t state) {
  // A name of exactly 32 bytes passes; with no list, nothing is added.
  if (!ctx.access.list || !name || std::strlen(name) > kFileNameSize) return false;
  auto* record = static_cast<char*>(KivMemoryAlloc(kAccessRecordSize, 1));
  if (!record) {
    KivMessageBox("メモリが不足している可能性があります。[]", ctx.data.caption, kKivMbOk | kKivMbIconWarning);
    return false;
  }
  // Only the name's own bytes are copied; the state goes in byte 32, the 33rd byte.
  std::memcpy(record, name, std::strlen(name));
  record[kFileNameSize] = static_cast<char>(state);
  // Kept in the order added, so access.dat keeps its order from run to run.
  return KivListPushLast(ctx.access.list, record, 0) == 1;
}

uint8_t* access_list_find(const EngineContext& ctx, const char* name) {
  if (!ctx.access.list || !name) return nullptr;
  const size_t length = std::strlen(name);
  // A name over 32 bytes can match no record, so null is returned at once.
  if (length > kFileNameSize) return nullptr;
  for (KivList* at = KivListFind(ctx.access.list, 0); at; at = KivListFindNext(at)) {
    auto* record = static_cast<uint8_t*>(KivListGetData(at, 0, 0));
    // strnlen stops at 32 because a full-length name has no terminator before its state byte.
    // Comparing lengths first keeps "AB" from matching a record named "ABC".
    if (strnlen(reinterpret_cast<const char*>(record), kFileNameSize) == length &&
        std::memcmp(record, name, length) == 0)
      return record;
  }
  return nullptr;
}

void access_release(EngineContext& ctx) {
  free_states(ctx);
  // With no list only the states are freed. Otherwise each record is freed before the list itself
  // is released.
  if (!ctx.access.list) return;
  while (void* record = KivListPopFirst(ctx.access.list)) KivMemoryFree(record);
  KivListRelease(ctx.access.list);
  ctx.access.list = nullptr;
}

}  // namespace rovel
