/*
 * Writes whole files through a path + ".tmp" temporary that is flushed and renamed over the
 * target, so a failure leaves the old file; write_file_replacing alone can fall back to writing in
 * place.
 */
#include "common/bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rovel {

namespace {

// Writes everything, flushes and closes `fd`.
bool write_all(int fd, const std::string& bytes) {
  size_t done = 0;
  bool ok = true;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    // A zero-byte or failed write, including an interrupted one, stops the loop as a failure.
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  ok = ok && fsync(fd) == 0;
  // close runs even after a failure, so the descriptor never leaks.
  return close(fd) == 0 && ok;
}

}  // namespace

bool write_file_atomically(const std::string& path, const std::string& bytes) {
  return write_file_whole(path, bytes.data(), bytes.size()) == FileWrite::kWritten;
}

FileWrite write_file_replacing(const std::string& path, const std::string& bytes) {
  const std::string temp = path + ".tmp";
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) {
    if (write_all(fd, bytes) && rename(temp.c_str(), path.c_str()) == 0) return FileWrite::kWritten;
    unlink(temp.c_str());
    return FileWrite::kFailed;
  }
  // This is reached only when the temporary cannot be opened. O_TRUNC empties the old file before
  // the new bytes are written.
  fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return FileWrite::kNotCreated;
  return write_all(fd, bytes) ? FileWrite::kWritten : FileWrite::kFailed;
}

FileWrite write_file_whole(const std::string& path, const void* data, size_t size, const struct timespec* times) {
  const std::string temp = path + ".tmp";
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return FileWrite::kNotCreated;
  const auto* p = static_cast<const char*>(data);
  size_t done = 0;
  bool ok = true;
  while (done < size) {
    const ssize_t n = write(fd, p + done, size - done);
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (ok && times) ok = futimens(fd, times) == 0;
  ok = ok && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  // The temporary is removed on any failure, so the old file stays as it was.
  if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    return FileWrite::kFailed;
  }
  // The folder is flushed so that the rename itself survives a crash: "a/b/c" gives "a/b", "/c"
  // gives "/", and a bare name gives "." A failure to flush it is ignored.
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return FileWrite::kWritten;
}

}  // namespace rovel
