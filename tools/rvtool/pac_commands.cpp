// rvtool pac: create, list, extract (verify is in pac_verify.cpp).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "commands.h"
#include "common.h"
#include "format/pac.h"

namespace rvtool {
namespace {

namespace fs = std::filesystem;

// A member named after a file on disk: the name as the game spells it.
bool add_member(const fs::path& path, std::vector<rovel::format::PacMember>* members, std::string* error) {
  // Only the final path component becomes the member name, so a file taken from a folder loses the
  // folder part.
  const std::string disk_name = path.filename().string();
  rovel::format::PacMember m;
  // ASCII names are stored byte for byte; other names must convert to Shift-JIS, or the whole
  // create fails.
  if (is_ascii(disk_name)) {
    m.name = disk_name;
  } else if (!utf8_to_cp932(disk_name, &m.name)) {
    *error = "file name has no Shift-JIS form: '" + path.string() + "'";
    return false;
  }
  // The file's full contents become the member's data.
  if (!read_file(path.string(), &m.data, error)) return false;
  members->push_back(std::move(m));
  return true;
}

// Sources are taken in argument order. A folder contributes only its regular files, not
// subfolders, sorted by path so the archive order does not depend on directory listing order.
// Anything that is not a folder, including a path that does not exist, is read as a single file
// and fails there if unreadable.
int create(const std::vector<std::string>& args) {
  if (args.size() < 2) return usage("pac create needs OUT.pac and at least one folder or file");
  std::vector<rovel::format::PacMember> members;
  std::string error;
  for (size_t i = 1; i < args.size(); ++i) {
    std::error_code ec;
    const fs::path source(args[i]);
    if (fs::is_directory(source, ec)) {
      std::vector<fs::path> files;
      for (const fs::directory_entry& entry : fs::directory_iterator(source, ec)) {
        if (entry.is_regular_file(ec)) files.push_back(entry.path());
      }
      // The error code is checked once after the loop, so it catches failures from both the
      // iterator and the per-entry file-type checks.
      if (ec) return fail("cannot list '" + args[i] + "': " + ec.message());
      std::sort(files.begin(), files.end());
      for (const fs::path& file : files) {
        if (!add_member(file, &members, &error)) return fail(error);
      }
    } else if (!add_member(source, &members, &error)) {
      return fail(error);
    }
  }
  std::string archive;
  if (!rovel::format::pac_build(members, &archive, &error)) return fail(error);
  if (!write_file_atomic(args[0], archive, &error)) return fail(error);
  return kExitOk;
}

// Reads the whole archive into *archive, which the caller keeps in order to slice member data by
// each entry's offset and size.
bool load_entries(const std::string& path, std::string* archive,
                  std::vector<rovel::format::PacEntry>* entries, std::string* error) {
  if (!read_file(path, archive, error)) return false;
  if (!rovel::format::pac_entries(*archive, entries, error)) {
    *error = "'" + path + "': " + *error;
    return false;
  }
  return true;
}

int list(const std::vector<std::string>& args) {
  if (args.size() != 1) return usage("pac list needs ARCHIVE");
  std::string archive, error;
  std::vector<rovel::format::PacEntry> entries;
  if (!load_entries(args[0], &archive, &entries, &error)) return fail(error);
  for (const rovel::format::PacEntry& e : entries) {
    // Each line is name, size and offset, tab-separated; names go through printable because they
    // are stored in Shift-JIS.
    std::printf("%s\t%u\t%u\n", printable(e.name).c_str(), e.size, e.offset);
  }
  return kExitOk;
}

int extract(const std::vector<std::string>& args) {
  if (args.size() != 2) return usage("pac extract needs ARCHIVE and OUTDIR");
  std::string archive, error;
  std::vector<rovel::format::PacEntry> entries;
  if (!load_entries(args[0], &archive, &entries, &error)) return fail(error);
  // Every name is checked before anything is written.
  std::vector<std::string> disk_names;
  for (const rovel::format::PacEntry& e : entries) {
    std::string name;
    if (!cp932_to_utf8(e.name, &name))
      return fail("member name is not Shift-JIS: '" + printable(e.name) + "'");
    // Empty, ".", ".." and any name containing a slash or backslash are refused, so every member
    // lands directly inside OUTDIR. One bad name refuses the whole archive.
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos) {
      return fail("member name '" + name + "' is not a plain file name; nothing extracted");
    }
    disk_names.push_back(std::move(name));
  }
  std::error_code ec;
  // The output folder is created only after every name has passed, so a refused archive creates no
  // folder.
  fs::create_directories(args[1], ec);
  if (ec) return fail("cannot create '" + args[1] + "': " + ec.message());
  for (size_t i = 0; i < entries.size(); ++i) {
    // Each member's bytes are copied out of the archive in memory, at the offset and size given by
    // its entry.
    const std::string data = archive.substr(entries[i].offset, entries[i].size);
    if (!write_file_atomic((fs::path(args[1]) / disk_names[i]).string(), data, &error)) return fail(error);
  }
  return kExitOk;
}

}  // namespace

int pac_command(const std::vector<std::string>& args) {
  if (args.empty()) return usage("pac needs a command: create, list, extract, verify");
  const std::string& command = args[0];
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (command == "create") return create(rest);
  if (command == "list") return list(rest);
  if (command == "extract") return extract(rest);
  // verify is handled in pac_verify.cpp and takes exactly one archive path.
  if (command == "verify") {
    if (rest.size() != 1) return usage("pac verify needs ARCHIVE");
    return pac_verify(rest[0]);
  }
  return usage("unknown pac command '" + command + "'");
}

}  // namespace rvtool
