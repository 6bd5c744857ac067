// libFuzzer target: the member search over arbitrary archive bytes. The input
// becomes an in-memory file, so the search runs exactly as it does on an
// archive on disk.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "files/archive.h"
#include "format/pac.h"

namespace {

// The name stored at `at`, so that inputs can reach the matching path.
std::string stored_name(const uint8_t* data, size_t size, size_t at) {
  if (at + rovel::format::kPacNameSize > size) return {};
  const auto* text = reinterpret_cast<const char*>(data + at);
  return std::string(text, strnlen(text, rovel::format::kPacNameSize));
}

void look_up(int fd, const std::string& name, uint64_t file_size) {
  KivFileRange range{};
  if (!kiv::pac_find(fd, name, &range)) return;
  // A match always lies inside the file, and the handle stands at its start.
  if (range.end != static_cast<uint64_t>(range.start) + range.size || range.end > file_size ||
      ::lseek(fd, 0, SEEK_CUR) != static_cast<off_t>(range.start))
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int fd = memfd_create("pac", MFD_CLOEXEC);
  if (fd < 0 || ::ftruncate(fd, 0) != 0) return 0;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) return 0;
    done += static_cast<size_t>(n);
  }
  std::vector<std::string> names = {
      "A.PNG", "B", "\x95\x5C.PNG", std::string(31, 'A'), std::string(32, 'A'), std::string(33, 'A'), "\xFF"};
  for (size_t k = 0; k < 3; ++k)
    names.push_back(
        stored_name(data, size, rovel::format::kPacEntriesOffset + k * rovel::format::kPacEntrySize));
  if (size >= rovel::format::kPacNameSize)
    names.push_back(stored_name(data, size, size - rovel::format::kPacNameSize));
  for (const std::string& name : names) look_up(fd, name, size);
  return 0;
}
