/*
 * Shared helpers for the rvtool commands. fail and usage print a message and return the exit code
 * for it. read_file and write_file_atomic move whole files with retries on interrupted calls, and
 * the writer replaces its target only after the new bytes are flushed. The text helpers split
 * lines and fields, convert between UTF-8 and CP932, and parse integers within bounds.
 */
#include "common.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "format/sjis.h"

namespace rvtool {

int fail(const std::string& message) {
  std::fprintf(stderr, "rvtool: %s\n", message.c_str());
  return kExitError;
}

int usage(const std::string& message) {
  std::fprintf(stderr, "rvtool: %s\n(see 'rvtool help')\n", message.c_str());
  return kExitUsage;
}

bool read_file(const std::string& path, std::string* out, std::string* error) {
  // O_CLOEXEC keeps the descriptor from leaking into child processes.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot open '" + path + "': " + std::strerror(errno);
    return false;
  }
  struct stat st;
  // Rejects directories, devices and pipes, so the read loop only runs on regular files, which
  // end.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    *error = "'" + path + "' is not a regular file";
    return false;
  }
  std::string data;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    // A read interrupted by a signal is retried rather than reported.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = "cannot read '" + path + "': " + std::strerror(errno);
      close(fd);
      return false;
    }
    if (n == 0) break;
    data.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  *out = std::move(data);
  return true;
}

bool write_file_atomic(const std::string& path, const std::string& bytes, std::string* error) {
  // mkstemp replaces the six X's with a unique suffix. The temporary file sits in the same folder
  // as the target, so the later rename stays within one file system.
  std::string temp = path + ".tmpXXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) {
    *error = "cannot create a file beside '" + path + "': " + std::strerror(errno);
    return false;
  }
  // mkstemp makes the file private; give it the mode a plain create would.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  size_t done = 0;
  bool ok = true;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes also counts as a failure, so the loop cannot spin forever.
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // fsync runs before the rename, so the new name only points at contents already on disk.
  if (ok) ok = fsync(fd) == 0;
  if (close(fd) != 0) ok = false;
  // rename replaces an existing file at `path` in one step, so readers see either the old file or
  // the new one.
  if (ok) ok = rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    *error = "cannot write '" + path + "': " + std::strerror(errno);
    // On failure the temporary file is removed, and the target keeps its old contents.
    unlink(temp.c_str());
  }
  return ok;
}

bool is_ascii(const std::string& text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

bool utf8_to_cp932(const std::string& in, std::string* out) { return rovel::format::utf8_to_cp932(in, out); }

bool cp932_to_utf8(const std::string& in, std::string* out) { return rovel::format::cp932_to_utf8(in, out); }

std::string printable(const std::string& cp932) {
  std::string text;
  if (cp932_to_utf8(cp932, &text)) return text;
  text.clear();
  for (unsigned char c : cp932) {
    if (c < 0x80) {
      text += static_cast<char>(c);
    } else {
      // Holds "\xNN" plus the terminating NUL.
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      text += escape;
    }
  }
  return text;
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  // For example, "a\r\n\nb\n" gives "a", "" and "b". An empty text gives no lines.
  size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    at = end + 1;
  }
  return lines;
}

std::vector<std::string> split_fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t at = 0;
  // Runs of blanks or tabs count as one separator, so no field is ever empty. A blank line gives
  // no fields.
  while (true) {
    at = line.find_first_not_of(" \t", at);
    if (at == std::string::npos) break;
    size_t end = line.find_first_of(" \t", at);
    if (end == std::string::npos) end = line.size();
    fields.push_back(line.substr(at, end - at));
    at = end;
  }
  return fields;
}

bool parse_integer(const std::string& text, int64_t min, int64_t max, int64_t* out) {
  const char* p = text.data();
  const char* end = p + text.size();
  bool negative = false;
  if (p < end && *p == '-') {
    negative = true;
    ++p;
  }
  int base = 10;
  // The 0x prefix needs at least one digit after it. A bare "0x" stays decimal, and from_chars
  // then fails at the 'x'.
  if (end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    base = 16;
    p += 2;
  }
  if (p == end) return false;
  uint64_t magnitude = 0;
  const auto [stop, ec] = std::from_chars(p, end, magnitude, base);
  // The whole rest of the text must be digits, so leading blanks, '+' and trailing text fail.
  // Capping the magnitude at 2^40 keeps the negation below within int64. For example, "-0x10"
  // gives -16.
  if (ec != std::errc() || stop != end || magnitude > (uint64_t{1} << 40)) return false;
  const int64_t value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  if (value < min || value > max) return false;
  *out = value;
  return true;
}

}  // namespace rvtool
