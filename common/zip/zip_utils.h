#pragma once
// Packing bytes into a one-entry zip archive and unpacking archives, from
// memory or from a file. A password, when
// given, encrypts or decrypts with the traditional zip encryption; it
// always comes from the caller.
//
// Unpacking is careful with what an archive claims: entries whose names are
// absolute or climb out of the target folder are refused, an entry is
// never trusted to be as small as its header says (the limits are the
// deployment settings "zip_max_entry_bytes" and "zip_max_total_bytes", or
// the caller's own), and a damaged archive gives an error, never a crash.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct Memory_Buffer;

namespace bo::utils {

// Packs length bytes into an archive with one entry (named "-"), deflated
// at level 8, and appends the archive to out. 0 on success; the minizip
// error code when the entry could not be written or closed; -1 when the
// archive could not be made or appended.
int zip_buffer(const char* data, int length, Memory_Buffer* out, const std::string& password);

// Appends the bytes of the archive's first entry to out; 0 or -1.
int unzip_first_entry(const char* data, int length, Memory_Buffer* out,
                      const std::string& password);

// Why an unpacking failed.
enum class Unzip_Error {
  none,
  unreadable,        // not an archive that can be read
  damaged,           // an entry's header or data is damaged, or its password wrong
  unsafe_name,       // an entry's name is absolute or climbs out of the folder
  entry_too_large,   // an entry declares more than max_entry_bytes
  total_too_large,   // the entries together declare more than max_total_bytes
  too_many_entries,  // more entries than max_entries
  disk_full,         // no room on the disk (or in the user's quota) for what the entries declare
  write_failed,      // any other error of the file system
  cancelled,
};

// What went wrong, for the caller's log: the error and a line naming the
// entry, the sizes or the system's error.
struct Unzip_Report {
  Unzip_Error error = Unzip_Error::none;
  std::string detail;
};

// What one unpacking may take. A zero limit is the deployment setting
// ("zip_max_entry_bytes", "zip_max_total_bytes"); no entry count limit
// unless given.
struct Unzip_Options {
  uint64_t max_entry_bytes = 0;
  uint64_t max_total_bytes = 0;
  uint64_t max_entries = 0;
  // Looked at between blocks of every entry; true ends the unpacking.
  std::function<bool()> cancelled;
  // Told why, when an unpacking fails.
  Unzip_Report* report = nullptr;
};

// One entry of an archive's directory: its name and the size it declares.
struct Zip_Entry_Info {
  std::string name;
  uint64_t size = 0;
};

// The result of an unpacking that was cancelled: its hidden folder
// (".unzip-XXXXXX" inside the target) is left for the caller to remove,
// since removing a large half-written tree would hold the stop up.
constexpr int k_unzip_cancelled = -2;

// Extracts every entry into folder (created with its parents), replacing
// files of the same names; files in sub-folders get their folders even
// when the archive lists none. names receives every entry name met, up to
// a failing one. The archive's directory is checked first: an unsafe
// name, a limit the declared sizes pass or a disk without room for them
// refuses the archive before anything of it is written. All or nothing:
// the entries are then extracted into a hidden folder inside it and moved
// into place only when every one succeeded. Entries are written as they
// are inflated, a block at a time.
// 0 on success (also for an archive without entries); -1 when the bytes are
// not a readable archive, an entry is damaged, refused or cannot be
// written, the archive is over a limit or the password is wrong;
// k_unzip_cancelled.
int unzip_to_folder(const char* data, int length, const std::string& folder,
                    std::vector<std::string>* names, const std::string& password,
                    const Unzip_Options& options = {});

// Extracts the archive file as unzip_to_folder, reading it from the disk
// as it goes; -1 when the file cannot be read.
int unzip_file(const std::string& zip_path, const std::string& folder,
               std::vector<std::string>* names, const std::string& password,
               const Unzip_Options& options = {});

// The directory of the archive file: every entry's name and declared size,
// in the archive's order, nothing inflated. 0, or -1 (with the report)
// when the file is no readable archive.
int zip_file_entries(const std::string& zip_path, std::vector<Zip_Entry_Info>* entries,
                     Unzip_Report* report = nullptr);

// The path an entry name stands for below the target folder ("\" read as
// "/", "." parts dropped); false for an absolute name, a drive letter or a
// ".." part. An entry naming the folder itself gives true and an empty text.
bool safe_entry_path(const std::string& name, std::string& relative);

}  // namespace bo::utils
