/*
 * Reads and rewrites small Shift-JIS ini files, holding each file whole in memory. Every lookup
 * goes through find_key, which walks the text line by line with parse_line, starting after an
 * optional byte order mark. It reports where the wanted key's line lies, or where a new key
 * belongs. The readers strip quotes and copy the value out, while ini_write_string splices a new
 * line into a copy of the original bytes and passes the whole result to replace_file, which swaps
 * it in by rename.
 */
#include "common/ini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "common/text_utils.h"
#include "format/sjis.h"

namespace rovel {

namespace {

// Ini files are a few lines long; anything far bigger is not one of ours.
constexpr off_t kMaxIniSize = 4 << 20;
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// kMissing lets a writer create the file, while kFailed stops it; kFailed covers any other open
// error, a non-regular file, a file over kMaxIniSize and a read error.
enum class ReadResult { kRead, kMissing, kFailed };

ReadResult read_whole_file(const char* path, std::string* data) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? ReadResult::kMissing : ReadResult::kFailed;
  struct stat st;
  // Folders and devices are refused here instead of being read, and the size cap keeps the resize
  // below bounded.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxIniSize;
  if (ok) {
    data->resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < data->size()) {
      ssize_t n = ::read(fd, data->data() + done, data->size() - done);
      // A read interrupted by a signal is retried. Zero means end of file, so a file that shrank
      // after fstat ends the loop early without an error.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ok = false;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    data->resize(done);  // the file may have shrunk meanwhile
  }
  ::close(fd);
  return ok ? ReadResult::kRead : ReadResult::kFailed;
}

// Loops because write may take fewer bytes than asked; a write of zero bytes counts as failure so
// the loop cannot spin.
bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Example: "a/b.ini" gives "a", "/b.ini" gives "/" and "b.ini" gives ".", so the folder fsync
// always has a path to open.
std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool replace_file(const char* path, std::string_view data) {
  // The temporary file sits beside the target so the rename stays within one file system; mkstemp
  // replaces the six X's in place.
  std::string tmp = std::string(path) + ".XXXXXX";
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) return false;
  struct stat old;
  // The old file's permission bits carry over to the new one; a new file gets 0644.
  mode_t mode = ::stat(path, &old) == 0 ? (old.st_mode & 07777) : 0644;
  bool ok = ::fchmod(fd, mode) == 0 && write_all(fd, data) && ::fsync(fd) == 0;
  // close runs even after an earlier failure so the descriptor is not leaked, and its own failure
  // also counts.
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(tmp.c_str(), path) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  // Make the rename itself durable.
  int dir = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that cannot be opened does not fail the write, since the rename has already taken
  // place.
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

// Only space, tab and CR count as blanks; a text made only of blanks gives an empty view.
std::string_view trim(std::string_view s) {
  constexpr std::string_view kBlanks = " \t\r";
  size_t first = s.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

// Position of c in s, not counting trail bytes of double-byte characters.
size_t find_char(std::string_view s, char c) {
  // Stepping over the byte after a lead byte keeps a trail byte that equals '=' or ']' from being
  // taken as the delimiter.
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == c) return i;
    if (format::is_lead_byte(static_cast<unsigned char>(s[i]))) ++i;
  }
  return std::string_view::npos;
}

// ASCII case folding that leaves double-byte characters alone, so two
// different characters whose trail bytes differ only in case stay different.
bool names_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    // A lead byte that is the last byte has no partner, so it falls through and is compared as a
    // single byte.
    if (format::is_lead_byte(x) && i + 1 < a.size()) {
      if (x != y || a[i + 1] != b[i + 1]) return false;
      ++i;
      continue;
    }
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

size_t bom_length(std::string_view data) {
  return data.substr(0, kUtf8Bom.size()) == kUtf8Bom ? kUtf8Bom.size() : 0;
}

enum class LineKind { kOther, kSection, kKey };

struct Line {
  size_t begin = 0;  // first byte of the line
  size_t end = 0;    // end of its text, before the terminator
  size_t next = 0;   // first byte of the following line
  LineKind kind = LineKind::kOther;
  std::string_view name;   // section or key name
  std::string_view value;  // key value, trimmed, quotes kept
};

// Example: for "  Volume = \"5\"\r\n" at 0, end stops before the CR, next is past the LF, name is
// Volume and value keeps its quotes. A '[' line is a section even without ']', and its name then
// runs to the end. A line with no '=', or starting with '=', stays kOther.
Line parse_line(std::string_view data, size_t begin) {
  Line line;
  line.begin = begin;
  size_t nl = data.find('\n', begin);
  line.next = nl == std::string_view::npos ? data.size() : nl + 1;
  line.end = nl == std::string_view::npos ? data.size() : nl;
  if (line.end > begin && data[line.end - 1] == '\r') --line.end;
  std::string_view text = trim(data.substr(begin, line.end - begin));
  if (text.empty() || text[0] == ';') return line;
  if (text[0] == '[') {
    std::string_view rest = text.substr(1);
    line.kind = LineKind::kSection;
    line.name = trim(rest.substr(0, find_char(rest, ']')));
    return line;
  }
  size_t eq = find_char(text, '=');
  if (eq == std::string_view::npos || eq == 0) return line;
  line.kind = LineKind::kKey;
  line.name = trim(text.substr(0, eq));
  line.value = trim(text.substr(eq + 1));
  return line;
}

struct Lookup {
  bool section_found = false;
  bool key_found = false;
  Line key;                  // the key's line when found
  size_t insert_at = 0;      // after the section's last non-blank line
  std::string_view section;  // the section header's own spelling
};

// The first section of that name wins, and within it the first such key.
Lookup find_key(std::string_view data, std::string_view section, std::string_view key) {
  Lookup found;
  size_t pos = bom_length(data);
  bool inside = false;
  while (pos < data.size()) {
    Line line = parse_line(data, pos);
    pos = line.next;
    if (line.kind == LineKind::kSection) {
      // The next header after the matching section ends the search with key_found false, so a
      // later section of the same name is never searched.
      if (inside) break;
      if (!found.section_found && names_equal(line.name, section)) {
        inside = found.section_found = true;
        found.insert_at = line.next;
      }
      continue;
    }
    if (!inside) continue;
    // Comment lines with text move insert_at, but trailing blank lines do not, so a new key lands
    // before the blank line that separates sections.
    if (line.end > line.begin && !trim(data.substr(line.begin, line.end - line.begin)).empty()) {
      found.insert_at = line.next;
    }
    if (line.kind == LineKind::kKey && names_equal(line.name, key)) {
      found.key_found = true;
      found.key = line;
      break;
    }
  }
  return found;
}

// Reads the value, quotes removed. False when the file or key is missing.
bool lookup_value(const char* path, const char* section, const char* key, std::string* value) {
  if (path == nullptr || section == nullptr || key == nullptr) return false;
  std::string data;
  if (read_whole_file(path, &data) != ReadResult::kRead) return false;
  return ini_find_value(data.data(), data.size(), section, key, value);
}

}  // namespace

bool ini_find_value(const char* data_bytes, size_t size, const char* section, const char* key,
                    std::string* value) {
  if (data_bytes == nullptr || section == nullptr || key == nullptr) return false;
  std::string_view data(data_bytes, size);
  Lookup found = find_key(data, section, key);
  if (!found.key_found) return false;
  std::string_view v = found.key.value;
  // Quotes are removed only when both ends are quotes and the value has at least two bytes, so
  // "\"abc" keeps its quote.
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  value->assign(v);
  return true;
}

namespace {

// The loop stops before a double-byte character that would pass size - 1, so out never ends in
// half a character; with size 1 only the terminator is written.
void copy_out(char* out, int size, std::string_view text) {
  if (out == nullptr || size <= 0) return;
  size_t n = 0;
  while (n < text.size()) {
    size_t w = format::is_lead_byte(static_cast<unsigned char>(text[n])) && n + 1 < text.size() ? 2 : 1;
    if (n + w > static_cast<size_t>(size - 1)) break;
    n += w;
  }
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

bool breaks_lines(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

bool ini_read_string(const char* path, const char* section, const char* key, const char* def, char* out,
                     int size) {
  std::string value;
  bool found = lookup_value(path, section, key, &value);
  copy_out(out, size, found ? std::string_view(value) : std::string_view(def != nullptr ? def : ""));
  return found;
}

int ini_read_int(const char* path, const char* section, const char* key, int def) {
  std::string value;
  // An empty value gives def instead of the 0 that text_decimal_value would return.
  if (!lookup_value(path, section, key, &value) || value.empty()) return def;
  return text_decimal_value(value.c_str(), nullptr);
}

bool ini_write_string(const char* path, const char* section, const char* key, const char* value) {
  if (path == nullptr || section == nullptr || key == nullptr || value == nullptr) return false;
  // The trimmed forms are both checked and written.
  std::string_view sec = trim(section), name = trim(key);
  // Refuses names that would parse back differently: a ']' in a section would end its header
  // early, an '=' in a key would move the split, and a key starting with '[' or ';' would read as
  // a header or a comment.
  if (sec.empty() || name.empty() || breaks_lines(sec) || breaks_lines(name) || breaks_lines(value) ||
      find_char(sec, ']') != std::string_view::npos || find_char(name, '=') != std::string_view::npos ||
      name[0] == '[' || name[0] == ';') {
    return false;
  }
  // A missing file is created; one that exists but cannot be read is never
  // overwritten.
  std::string data;
  ReadResult read = read_whole_file(path, &data);
  if (read == ReadResult::kFailed) return false;
  if (read == ReadResult::kMissing) data.clear();
  // Keep the file's own line ends; new files get CRLF.
  std::string_view eol =
      (data.find('\n') != std::string::npos && data.find("\r\n") == std::string::npos) ? "\n" : "\r\n";
  Lookup found = find_key(data, sec, name);
  std::string result;
  // Only the key's own text changes. The bytes before its line and from its end (terminator on)
  // are copied unchanged, the key keeps its spelling, and the old value and the blanks around it
  // are dropped.
  if (found.key_found) {
    result.append(data, 0, found.key.begin);
    result.append(found.key.name).append("=").append(value);
    result.append(data, found.key.end, std::string::npos);
  } else {
    std::string added;
    // With no such section, the new header and key go at the end of the text.
    size_t at = found.section_found ? found.insert_at : data.size();
    size_t start = bom_length(data);
    // Example: for "[a]\nx=1", at is 7 and data[6] is '1', so a line end is added before the new
    // key; at the start, or right after the mark, nothing is added.
    if (at > start && data[at - 1] != '\n') added.append(eol);
    if (!found.section_found) {
      if (at > start) added.append(eol);  // a blank line between sections
      added.append("[").append(sec).append("]").append(eol);
    }
    added.append(name).append("=").append(value).append(eol);
    result = data;
    result.insert(at, added);
  }
  // When replace_file fails, the old file has not been renamed over and stays as it was.
  return replace_file(path, result);
}

}  // namespace rovel
