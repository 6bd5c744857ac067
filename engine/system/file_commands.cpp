// Data files (open_file and its handle table), files and folders under the
// path policy (paths.h), ini files, picture files of layers.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/bytes.h"
#include "common/ini.h"
#include "context.h"
#include "data/data.h"
#include "format/sjis.h"
#include "layers/layers.h"
#include "system/data_file.h"
#include "system/paths.h"
#include "system/system.h"
#include "vm/vm.h"

namespace rovel {
namespace {

// Sized for resolve_text_reference's output, which begins with a 4-byte header that text_text
// skips before reading the text.
constexpr uint32_t kTextBufferSize = 512;
constexpr int32_t kReadWindow = 256;        // read_file fills temp memory [0, 256)
constexpr size_t kTextSaveLimit = 511;      // text_file_save appends at most this much
// 16 << 20 is 16777216 bytes. read_native_file refuses larger files, so text_file_save fails on
// them, and ini_lookup passes over them to the next folder.
constexpr off_t kTextFileLimit = 16 << 20;  // a text file rewritten whole stays below this
constexpr size_t kIniValueSize = 1024;

// Returns the bytes after the 4-byte header, up to the first NUL.
std::string text_text(EngineContext& ctx, uint32_t reference) {
  uint8_t buffer[kTextBufferSize];
  resolve_text_reference(ctx, buffer, reference, sizeof(buffer));
  return reinterpret_cast<const char*>(buffer) + 4;
}

// The open data file a script's handle names; null for 0 and for any value
// that is not a handle in use.
OpenDataFile* data_file_of(EngineContext& ctx, int32_t handle) {
  // Handles are slot + 1, so handles 1 to kOpenFileCount map to files[0] to files[kOpenFileCount -
  // 1]. A closed slot holds null, so its old handle is also rejected.
  if (handle <= 0 || handle > kOpenFileCount) return nullptr;
  return ctx.utility.files[handle - 1];
}

// Takes null so that system_release can pass every slot, used or not.
void free_data_file(OpenDataFile* file) {
  if (!file) return;
  KivMemoryFree(file->data);
  KivMemoryFree(file);
}

// Accepts only a regular file of at most `limit` bytes. O_NOFOLLOW makes a symbolic link at the
// last path component fail to open with an error other than ENOENT, so the result is false. A
// missing file returns true and leaves `out` as the caller passed it.
bool read_native_file(const std::string& path, off_t limit, std::string* out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno == ENOENT;  // a missing file reads as empty
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= limit;
  if (ok) {
    out->resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < out->size()) {
      const ssize_t n = ::read(fd, out->data() + done, out->size() - done);
      // A read interrupted by a signal is retried. End of file or any other error ends the loop,
      // and out is shrunk to the bytes read while the result stays true.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    out->resize(done);
  }
  ::close(fd);
  return ok;
}

// Writes the whole file through a fresh temporary file beside it (never a
// name someone could have prepared), flushed and renamed over it. A new
// file is the player's alone (0600); an old one keeps its mode.
bool replace_native_file(const std::string& path, const std::string& bytes) {
  // mkstemp replaces the six X characters and creates the file exclusively, so it never opens a
  // file that already exists.
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  struct stat old;
  // When `path` does not exist yet, stat fails and the temporary file keeps mkstemp's 0600.
  // Otherwise only the old permission bits are copied.
  bool ok = ::stat(path.c_str(), &old) != 0 || ::fchmod(fd, old.st_mode & 0777) == 0;
  for (size_t done = 0; ok && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      done += static_cast<size_t>(n);
  }
  // The data is flushed before the rename, so the name never points at content that has not
  // reached the disk.
  ok = ok && ::fsync(fd) == 0;
  // close comes first in the expression, so the descriptor is closed even after a failed write or
  // fsync.
  ok = ::close(fd) == 0 && ok;
  // On any failure the temporary file is removed and the file at `path` is left as it was.
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

// An existing file of the new name is never replaced (as the scripts'
// platform renames).
bool rename_without_replacing(const std::string& from, const std::string& to) {
  // RENAME_NOREPLACE makes the call fail with EEXIST when `to` exists.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // EINVAL or ENOSYS means the file system or kernel lacks the flag. Any other error, EEXIST
  // included, is a real failure.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: check first.
  struct stat st;
  // lstat also sees a dangling symbolic link at `to`, so the rename is refused in that case too.
  return ::lstat(to.c_str(), &st) != 0 && errno == ENOENT && ::rename(from.c_str(), to.c_str()) == 0;
}

// The content text_file_save appends: \" becomes a quote and \n becomes CR
// LF, looking at whole characters so that a double-byte character whose
// second byte is 0x5C stays as it is.
std::string text_save_content(const char* text) {
  std::string out;
  for (size_t i = 0; text[i];) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The lead-byte test runs first, so in the two bytes 0x81 0x5C the 0x5C is never taken for a
    // backslash. A lead byte just before the terminator is copied alone.
    if (format::is_lead_byte(c) && text[i + 1]) {
      out.append(text + i, 2);
      i += 2;
    } else if (c == '\\' && text[i + 1] == '"') {
      out += '"';
      i += 2;
    } else if (c == '\\' && text[i + 1] == 'n') {
      // For example, a\"b\n becomes a"b followed by CR LF: 5 bytes from 6.
      out += "\r\n";
      i += 2;
    } else {
      out += static_cast<char>(c);
      ++i;
    }
  }
  // The limit applies after escapes are expanded, so \n counts as its two output bytes.
  if (out.size() > kTextSaveLimit) out.resize(sjis_whole_prefix(out.data(), kTextSaveLimit));
  return out;
}

// Reads an ini value: the save folder's file, then the program folder's,
// then the name through the file lookup (archives included).
bool ini_lookup(EngineContext& ctx, const char* file, const char* section, const char* key,
                std::string* value) {
  std::string name;
  // When the name cannot be resolved, the caller falls back to its default value.
  if (!script_read_name(ctx, file, "get_private_profile", &name)) return false;
  std::string native;
  // Absolute names and names that do not convert from Shift-JIS skip both folders and go straight
  // to the archive lookup.
  if (name[0] != '/' && cp932_to_utf8(name, &native)) {
    for (const std::string& folder : {std::string(ctx.data.save_folder), program_folder_path()}) {
      if (folder.empty()) continue;
      std::string data;
      const std::string path = folder + "/" + native;
      struct stat st;
      // A folder that lacks the file is passed over.
      if (::stat(path.c_str(), &st) != 0) continue;
      // The first folder whose file reads decides the answer. If that file lacks the key, the
      // result is false even when the next folder's file or the archive has it.
      if (read_native_file(path, kTextFileLimit, &data))
        return ini_find_value(data.data(), data.size(), section, key, value);
    }
  }
  Table member{};
  // The file lookup is the last resort. The member is freed whether or not the key is found.
  if (!read_member(name.c_str(), &member)) return false;
  const bool found =
      ini_find_value(reinterpret_cast<const char*>(member.data), member.size, section, key, value);
  free_table(&member);
  return found;
}

bool ini_write(EngineContext& ctx, const char* file, const char* section, const char* key,
               const std::string& value, const char* command) {
  std::string path;
  // A name the path policy rejects writes nothing and reports failure.
  if (!script_write_path(ctx, file, command, &path)) return false;
  return ini_write_string(path.c_str(), section, key, value.c_str());
}

// The platform's file calls take names as scripts spell them (Shift-JIS).
std::string platform_name(const std::string& native) {
  std::string name;
  // An empty name comes back when the UTF-8 path has no Shift-JIS form.
  return utf8_to_cp932(native, &name) ? name : std::string();
}

// The sprite of a layer in use; null for an empty layer or -1. The range is
// checked by the caller (check_layer), whose failure is the script's error.
KivSprite* layer_sprite(EngineContext& ctx, int32_t layer) {
  // -1 and any other negative layer give null, so a command given -1 acts on no sprite.
  if (layer < 0) return nullptr;
  return layer_occupied(ctx, layer) ? layer_slot(ctx, layer).sprite : nullptr;
}

}  // namespace

// Every handle issued before this call becomes invalid, because every slot is emptied.
void system_release(EngineContext& ctx) {
  system_close_edit(ctx);
  for (OpenDataFile*& file : ctx.utility.files) {
    free_data_file(file);
    file = nullptr;
  }
  temp_folder_remove(ctx);
}

// ---- data files ----

int cmd_open_file(EngineContext& ctx) {
  char name[kFileNameSize];
  resolve_file_reference(ctx, name, static_cast<uint32_t>(vm_pop(ctx)), false);
  // The result is 0 before any check, so each early return reports failure.
  vm_set_result(ctx, 0);
  int slot = 0;
  while (slot < kOpenFileCount && ctx.utility.files[slot]) ++slot;
  if (slot == kOpenFileCount) {
    vm_print(0, "open_file handle create error");
    return 1;
  }
  std::string lookup;
  Table member{};
  // The name must first pass the read policy and then be found by the file lookup.
  if (!script_read_name(ctx, name, "open_file", &lookup) || !read_member(lookup.c_str(), &member)) {
    vm_print(0, "open_file error : %s", name);
    return 1;
  }
  ParsedDataFile parsed;
  const bool ok = parse_data_file(member.data, member.size, &parsed);
  free_table(&member);
  // The cap keeps size + 1 within the int that KivMemoryAlloc takes.
  if (!ok || parsed.data.size() > 0x7FFFFFF0u) {
    vm_print(0, "open_file error : %s", name);
    return 1;
  }
  auto* file = static_cast<OpenDataFile*>(KivMemoryAlloc(sizeof(OpenDataFile), 1));
  // The extra byte keeps the allocation non-zero for an empty data file, where the parse yields no
  // bytes.
  uint8_t* data = static_cast<uint8_t*>(KivMemoryAlloc(static_cast<int>(parsed.data.size()) + 1, 1));
  if (!file || !data) {
    KivMemoryFree(file);
    KivMemoryFree(data);
    vm_print(0, "open_file handle create error");
    return 1;
  }
  if (!parsed.data.empty()) std::memcpy(data, parsed.data.data(), parsed.data.size());
  *file = OpenDataFile{data, 0, static_cast<uint32_t>(parsed.data.size()), parsed.number_bytes};
  ctx.utility.files[slot] = file;
  // The handle is slot + 1, so 0 never names a file.
  vm_set_result(ctx, slot + 1);
  return 1;
}

int cmd_read_file(EngineContext& ctx) {
  const int32_t handle = vm_pop(ctx);
  const int32_t index = vm_pop(ctx);
  const int32_t count = vm_pop(ctx);
  vm_set_result(ctx, 0);
  OpenDataFile* file = data_file_of(ctx, handle);
  if (!file) {
    vm_print(0, "read_file not handle");
    return 1;
  }
  // Computed in 64 bits, so position + 4 * count cannot wrap.
  const int64_t end = static_cast<int64_t>(file->position) + 4 * static_cast<int64_t>(count);
  // For example, index 250 and count 10 reach 260, past the 256-word window, so eof. Position 8
  // with number_bytes 16 and count 3 ends at 20, past the numbers, so eof too. Nothing is stored
  // and the position stays.
  if (index < 0 || count < 0 || static_cast<int64_t>(index) + count > kReadWindow ||
      end > file->number_bytes) {
    vm_print(10, "read_file eof");
    return 1;
  }
  for (int32_t k = 0; k < count; ++k)
    vm_store_output(ctx, index + k, static_cast<int32_t>(load_u32(file->data + file->position + 4 * k)));
  // The position advances only when the whole read succeeds.
  file->position = static_cast<uint32_t>(end);
  vm_set_result(ctx, 1);
  return 1;
}

int cmd_close_file(EngineContext& ctx) {
  const int32_t handle = vm_pop(ctx);
  OpenDataFile* file = data_file_of(ctx, handle);
  if (!file) {
    vm_print(0, "close_file not handle");
    return 1;
  }
  free_data_file(file);
  // handle - 1 is a valid slot, since data_file_of accepted the handle.
  ctx.utility.files[handle - 1] = nullptr;
  return 1;
}

int cmd_set_file_pointer(EngineContext& ctx) {
  const int32_t handle = vm_pop(ctx);
  const int32_t words = vm_pop(ctx);
  const int32_t origin = vm_pop(ctx);
  OpenDataFile* file = data_file_of(ctx, handle);
  if (!file) {
    vm_print(0, "set_file_pointer not handle");
    return 1;
  }
  // Origin 0 counts from the start and 1 from the current position. Any other value counts from
  // size, which includes the pool.
  const int64_t base = origin == 0 ? 0 : origin == 1 ? file->position : file->size;
  const int64_t position = base + 4 * static_cast<int64_t>(words);
  // Only positions inside the numbers can be read from.
  if (position < 0 || position > file->number_bytes) {
    vm_print(10, "set_file_pointer eof");
    return 1;
  }
  file->position = static_cast<uint32_t>(position);
  return 1;
}

int cmd_file_string(EngineContext& ctx) {
  const int32_t handle = vm_pop(ctx);
  const uint32_t reference = static_cast<uint32_t>(vm_pop(ctx));
  const uint32_t dst = static_cast<uint32_t>(vm_pop(ctx));
  OpenDataFile* file = data_file_of(ctx, handle);
  if (!file) {
    vm_print(0, "file_string not handle");
    return 1;
  }
  char* out = vm_string_destination(ctx, dst, "file_string");
  if (!out) return 1;
  // The pool is everything after the numbers.
  const uint64_t pool = file->size - file->number_bytes;
  const uint64_t offset = reference & ~kPoolReferenceBit;
  // The reference must carry the pool bit, and its offset must leave room for the 2-byte length.
  if (!(reference & kPoolReferenceBit) || offset + 2 > pool) {
    vm_print(0, "file_string not string 0x%08X", reference);
    return 1;
  }
  const uint8_t* entry = file->data + file->number_bytes + offset;
  // The length is little-endian. Entry bytes 03 00 'a' 'b' 'c' give "abc".
  const uint64_t length = entry[0] | entry[1] << 8;
  // The whole string must lie inside the pool, or nothing is copied.
  if (offset + 2 + length > pool) {
    vm_print(0, "file_string not string 0x%08X", reference);
    return 1;
  }
  vm_string_set(out, reinterpret_cast<const char*>(entry + 2), length);
  return 1;
}

// ---- files ----

int cmd_file_exist(EngineContext& ctx) {
  const std::string name = text_text(ctx, static_cast<uint32_t>(vm_pop(ctx)));
  std::string lookup;
  int32_t found = 0;
  if (script_read_name(ctx, name.c_str(), "file_exist", &lookup)) {
    // Any descriptor KivFileCreate returns counts as found, and it is closed at once.
    const int fd = KivFileCreate(lookup.c_str(), nullptr);
    if (fd >= 0) {
      KivFileClose(fd);
      found = 1;
    }
  }
  vm_set_result(ctx, found);
  vm_print(10, "[%d] file_exist %s", found, name.c_str());
  return 1;
}

int cmd_file_delete(EngineContext& ctx) {
  const std::string name = text_text(ctx, static_cast<uint32_t>(vm_pop(ctx)));
  std::string path;
  // Only a name the write policy accepts can be deleted. A failed unlink reports 0.
  const bool ok = script_write_path(ctx, name.c_str(), "file_delete", &path) && ::unlink(path.c_str()) == 0;
  if (ok)
    vm_print(10, "Delete %s", name.c_str());
  else
    vm_print(0, "Can't Delete %s", name.c_str());
  vm_set_result(ctx, ok ? 1 : 0);
  return 1;
}

int cmd_file_rename(EngineContext& ctx) {
  // The new name is popped first, then the old one. The log prints them in that order too.
  const std::string to = text_text(ctx, static_cast<uint32_t>(vm_pop(ctx)));
  const std::string from = text_text(ctx, static_cast<uint32_t>(vm_pop(ctx)));
  std::string to_path, from_path;
  // Both names must pass the write policy before anything is renamed.
  const bool ok = script_write_path(ctx, to.c_str(), "file_rename", &to_path) &&
                  script_write_path(ctx, from.c_str(), "file_rename", &from_path) &&
                  rename_without_replacing(from_path, to_path);
  if (ok)
    vm_print(10, "Rename %s %s", to.c_str(), from.c_str());
  else
    vm_print(0, "Can't Rename %s %s", to.c_str(), from.c_str());
  vm_set_result(ctx, ok ? 1 : 0);
  return 1;
}

int cmd_text_file_save(EngineContext& ctx) {
  const std::string name = text_text(ctx, static_cast<uint32_t>(vm_pop(ctx)));
  const uint32_t content_reference = static_cast<uint32_t>(vm_pop(ctx));
  // Only a string variable gives content; a Text.dat text gives none.
  const char* variable = vm_string_variable(ctx, content_reference);
  // A reference that is not a string variable appends nothing, but the file is still rewritten.
  const std::string content = text_save_content(variable ? variable : "");
  vm_set_result(ctx, 0);
  std::string path, old;
  if (!script_write_path(ctx, name.c_str(), "text_file_save", &path) ||
      !read_native_file(path, kTextFileLimit, &old) || !replace_native_file(path, old + content)) {
    vm_print(0, "Text File Save error [%s]", name.c_str());
    return 1;
  }
  // The result is the number of bytes appended, which is 0 for empty content as well as on
  // failure.
  vm_set_result(ctx, static_cast<int32_t>(content.size()));
  vm_print(10, "Text File Save [%s][%s]", name.c_str(), content.c_str());
  return 1;
}

// ---- ini files ----

int cmd_get_private_profile_string(EngineContext& ctx) {
  const std::string section = text_text(ctx, static_cast<uint32_t>(vm_pop(ctx)));
  const std::string key = text_text(ctx, static_cast<uint32_t>(vm_pop(ctx)));
  const std::string fallback = text_text(ctx, static_cast<uint32_t>(vm_pop(ctx)));
  const uint32_t dst = static_cast<uint32_t>(vm_pop(ctx));
  char file[kFileNameSize];
  resolve_file_reference(ctx, file, static_cast<uint32_t>(vm_pop(ctx)), false);
  // Only a string variable can take the value. Any other destination returns -1 without a lookup.
  char* out = vm_string_variable(ctx, dst);
  if (!out) {
    vm_print(0, "get_private_profile_string はstring型を指定していません。");
    vm_set_result(ctx, -1);
    return 1;
  }
  std::string value;
  // A failed lookup, whether from an unknown file, section or key, gives the fallback text.
  if (!ini_lookup(ctx, file, section.c_str(), key.c_str(), &value)) value = fallback;
  vm_set_result(ctx, static_cast<int32_t>(vm_string_set(out, value.c_str(), value.size())));
  return 1;
}

int cmd_get_private_profile_int(EngineContext& ctx) {
  const std::string section = text_text(ctx, static_cast<uint32_t>(vm_pop(ctx)));
  const std::string key = text_text(ctx, static_cast<uint32_t>(vm_pop(ctx)));
  const int32_t fallback = vm_pop(ctx);
  char file[kFileNameSize];
  resolve_file_reference(ctx, file, static_cast<uint32_t>(vm_pop(ctx)), false);
  std::string value;
  int32_t result = fallback;
  // An empty value keeps the fallback. strtol reads the leading decimal digits, so "12abc" gives
  // 12 and "abc" gives 0.
  if (ini_lookup(ctx, file, section.c_str(), key.c_str(), &value) && !value.empty())
    result = static_cast<int32_t>(std::strtol(value.c_str(), nullptr, 10));
  vm_set_result(ctx, result);
  return 1;
}

int cmd_write_private_profile_string(EngineContext& ctx) {
  const std::string section = text_text(ctx, static_cast<uint32_t>(vm_pop(ctx)));
  const std::string key = text_text(ctx, static_cast<uint32_t>(vm_pop(ctx)));
  const std::string value = text_text(ctx, static_cast<uint32_t>(vm_pop(ctx)));
  char file[kFileNameSize];
  resolve_file_reference(ctx, file, static_cast<uint32_t>(vm_pop(ctx)), false);
  const bool ok =
      ini_write(ctx, file, section.c_str(), key.c_str(), "\"" + value + "\"", "write_private_profile_string");
  vm_set_result(ctx, ok ? 1 : 0);
  return 1;
}

int cmd_write_private_profile_int(EngineContext& ctx) {
  const std::string section = text_text(ctx, static_cast<uint32_t>(vm_pop(ctx)));
  const std::string key = text_text(ctx, static_cast<uint32_t>(vm_pop(ctx)));
  const int32_t value = vm_pop(ctx);
  char file[kFileNameSize];
  resolve_file_reference(ctx, file, static_cast<uint32_t>(vm_pop(ctx)), false);
  const bool ok =
      ini_write(ctx, file, section.c_str(), key.c_str(), std::to_string(value), "write_private_profile_int");
  vm_set_result(ctx, ok ? 1 : 0);
  return 1;
}

// ---- picture files of layers ----

int cmd_save_jpeg(EngineContext& ctx) {
  const int32_t layer = vm_pop(ctx);
  const std::string name = text_text(ctx, static_cast<uint32_t>(vm_pop(ctx)));
  // check_layer's failure ends the command with 0 and sets no result. A layer of -1 skips the
  // check and reaches layer_sprite as null, so the save reports failure.
  if (layer != -1 && !check_layer(layer)) return 0;
  KivSprite* sprite = layer_sprite(ctx, layer);
  std::string path;
  const bool ok = sprite && script_write_path(ctx, name.c_str(), "save_jpeg", &path) &&
                  KivSpriteSaveTextureToFile(sprite, platform_name(path).c_str());
  if (ok)
    vm_print(10, "Save Jpeg %d, %s", layer, name.c_str());
  else
    vm_print(0, "Can't Save Jpeg %d, %s", layer, name.c_str());
  vm_set_result(ctx, ok ? 1 : 0);
  return 1;
}

int cmd_save_png(EngineContext& ctx) {
  const int32_t layer = vm_pop(ctx);
  const std::string name = text_text(ctx, static_cast<uint32_t>(vm_pop(ctx)));
  if (layer != -1 && !check_layer(layer)) return 0;
  KivSprite* sprite = layer_sprite(ctx, layer);
  std::string path;
  const bool ok = sprite && script_write_path(ctx, name.c_str(), "save_png", &path) &&
                  KivSpriteSaveTextureToPngFile(sprite, platform_name(path).c_str());
  if (ok)
    vm_print(10, "Save Png %d, %s", layer, name.c_str());
  else
    vm_print(0, "Can't Save Png %d, %s", layer, name.c_str());
  vm_set_result(ctx, ok ? 1 : 0);
  return 1;
}

int cmd_sp_stretch_copy(EngineContext& ctx) {
  const int32_t from = vm_pop(ctx);
  const int32_t to = vm_pop(ctx);
  // Either layer failing check_layer ends the command before any copy.
  if ((from != -1 && !check_layer(from)) || (to != -1 && !check_layer(to))) return 0;
  KivSprite* source = layer_sprite(ctx, from);
  KivSprite* dest = layer_sprite(ctx, to);
  // Nothing is copied when either layer is empty or -1, and no result is set.
  if (source && dest) StretchImage(dest, source);
  return 1;
}

int cmd_load_file(EngineContext& ctx) {
  const int32_t layer = vm_pop(ctx);
  const std::string name = text_text(ctx, static_cast<uint32_t>(vm_pop(ctx)));
  if (layer != -1 && !check_layer(layer)) return 0;
  KivSprite* sprite = layer_sprite(ctx, layer);
  std::string lookup;
  // A relative name is looked up like any game file outside the archives.
  const bool ok = sprite && script_read_name(ctx, name.c_str(), "load_file", &lookup) &&
                  KivSpriteLoadTextureToFile(sprite, lookup.c_str());
  if (ok)
    vm_print(10, "Load File %d, %s", layer, name.c_str());
  else
    vm_print(0, "Can't Load File %d, %s", layer, name.c_str());
  vm_set_result(ctx, ok ? 1 : 0);
  return 1;
}

}  // namespace rovel
