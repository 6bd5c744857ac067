// rvtool pac verify: every member must come back through the runtime's own
// lookup with the range and bytes the archive's entry gives.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "common.h"
#include "files/lookup.h"
#include "format/pac.h"
#include "kiv.h"

namespace rvtool {
namespace {

// Formats a range for error messages, for example "{start 16, end 48, size 32}".
std::string range_text(uint32_t start, uint32_t end, uint32_t size) {
  return "{start " + std::to_string(start) + ", end " + std::to_string(end) + ", size " +
         std::to_string(size) + "}";
}

// The reason the member does not come back as stored, or "" when it does.
std::string check_member(const std::string& folder, const std::string& archive,
                         const rovel::format::PacEntry& e) {
  KivFileRange range{};
  // A negative handle means the runtime lookup did not find the name in this folder's archive.
  const int fd = kiv::files_find({folder}, e.name.c_str(), &range);
  if (fd < 0) return "not found";
  // The entry's end is derived as offset plus size so it can be compared with the lookup's own end
  // field.
  const uint32_t end = e.offset + e.size;
  std::string problem;
  if (range.start != e.offset || range.end != end || range.size != e.size) {
    problem = "found at " + range_text(range.start, range.end, range.size) + ", the entry says " +
              range_text(e.offset, end, e.size);
  } else if (lseek(fd, 0, SEEK_CUR) != static_cast<off_t>(range.start)) {
    problem = "handle is not positioned at the member's data";
  } else {
    std::string data(e.size, '\0');
    size_t done = 0;
    while (done < data.size()) {
      // pread leaves the handle's file position unchanged, and the loop continues after short
      // reads. A zero or negative result ends the loop, and the length check below reports it.
      const ssize_t n = pread(fd, data.data() + done, data.size() - done, range.start + done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    if (done != data.size()) {
      problem = "data cannot be read whole";
    } else if (data.compare(0, data.size(), archive, e.offset, e.size) != 0) {
      problem = "data differs from the archive's bytes";
    }
  }
  // Every handle the lookup returns is closed here, whatever the outcome.
  close(fd);
  return problem;
}

}  // namespace

int pac_verify(const std::string& path) {
  const std::string extension = ".pac";
  // The name must end in ".pac" and be longer than ".pac" alone, so the folder name derived below
  // is never empty.
  if (path.size() <= extension.size() ||
      path.compare(path.size() - extension.size(), extension.size(), extension) != 0) {
    return usage("pac verify needs an archive named *.pac");
  }
  std::string archive, error;
  std::vector<rovel::format::PacEntry> entries;
  if (!read_file(path, &archive, &error)) return fail(error);
  if (!rovel::format::pac_entries(archive, &entries, &error)) return fail("'" + path + "': " + error);
  // The lookup searches the archive named after a folder in its list.
  const std::string folder = path.substr(0, path.size() - extension.size());
  size_t bad = 0;
  // Every member is checked even after a failure, so one run reports all the bad members on
  // stderr.
  for (const rovel::format::PacEntry& e : entries) {
    const std::string problem = check_member(folder, archive, e);
    if (!problem.empty()) {
      std::fprintf(stderr, "rvtool: %s: %s\n", printable(e.name).c_str(), problem.c_str());
      ++bad;
    }
  }
  // The run fails if any single member failed, and the count of failures is reported with the
  // total number of members.
  if (bad) return fail(std::to_string(bad) + " of " + std::to_string(entries.size()) + " members failed");
  std::printf("%zu members verified\n", entries.size());
  return kExitOk;
}

}  // namespace rvtool
