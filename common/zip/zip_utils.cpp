/*
 * Packs a buffer into a one-entry zip archive, lists archives, and unpacks them into a buffer or a
 * folder. Extraction to a folder goes through extract_into: check_directory judges the declared
 * names and sizes, extract_entries writes the files into a hidden staging folder, and move_tree
 * brings them into the target. The limits are applied again while entries are extracted, against a
 * budget that shrinks with each file. Failures travel up as return values, while the optional
 * Unzip_Report keeps the first reason given to tell.
 */
#include "common/zip/zip_utils.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdarg>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include <unzip.h>
#include <zip.h>
#include <zlib.h>

#include "common/config/settings_catalogue.h"
#include "common/fs/dir_tree.h"
#include "common/fs/directories.h"
#include "common/fs/file_utils.h"
#include "common/fs/path_utils.h"
#include "common/io/memory_buffer.h"
#include "common/zip/mem_stream.h"
#include "common/zip/zip_crypto.h"

namespace bo::utils {
namespace {

// Both ways of packing in zip_buffer use these two values, so plain and encrypted entries are
// compressed alike.
constexpr int k_level = 8;
constexpr int k_mem_level = 8;
constexpr size_t k_read_block = 64 * 1024;

uint64_t size_setting(const bo::config::Setting& key, uint64_t fallback) {
  const std::string text = bo::config::setting(key);
  uint64_t value = 0;
  // The whole text must be one positive decimal number that fits 64 bits. "1048576" is taken;
  // "10MB", "-1", "0" and an empty text give the fallback.
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size() ||
      value == 0) {
    return fallback;
  }
  return value;
}

uint64_t max_entry_bytes() {
  return size_setting(bo::config::settings::zip_max_entry_bytes, 256ULL << 20);
}
uint64_t max_total_bytes() {
  return size_setting(bo::config::settings::zip_max_total_bytes, 1ULL << 30);
}

struct Unz_Closer {
  void operator()(void* file) const { unzClose(file); }
};
using Unz_Handle = std::unique_ptr<void, Unz_Closer>;

// An archive opened over bytes in memory; the stream lives with the handle.
class Archive_Reader {
 public:
  // Without data handle_ stays null, which callers test through get(). Once the archive is open,
  // the handle refers to stream_ by address, so the object has to stay where it was built.
  Archive_Reader(const char* data, int length)
      : stream_(mem_stream_for_reading(data, length > 0 ? static_cast<uint64_t>(length) : 0)) {
    if (!data || length <= 0) return;
    zlib_filefunc64_def functions;
    mem_filefunc_init(&functions, &stream_);
    handle_.reset(unzOpen2_64("memory", &functions));
  }
  unzFile get() const { return handle_.get(); }

 private:
  // Declared before handle_ so that it is destroyed after it: unzClose still runs with this stream
  // as its opaque argument.
  Mem_Stream stream_;
  Unz_Handle handle_;
};

// The current entry's name; false when its information cannot be read.
bool entry_info(unzFile file, unz_file_info64& info, std::string& name) {
  // The first call only learns the length of the name; the second one fetches the name into a
  // buffer of that length plus a terminating zero.
  if (unzGetCurrentFileInfo64(file, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
    return false;
  std::vector<char> buffer(info.size_filename + 1, '\0');
  if (unzGetCurrentFileInfo64(file, &info, buffer.data(), static_cast<uLong>(buffer.size()),
                              nullptr, 0, nullptr, 0) != UNZ_OK) {
    return false;
  }
  // Assigning by length keeps a zero byte inside the name, which safe_entry_path can then refuse.
  // Stopping at the zero would hide the rest of the name.
  name.assign(buffer.data(), info.size_filename);
  return true;
}

// Inflates raw deflate data into exactly size bytes; false for damaged data
// or data that does not come out at that size.
bool inflate_exact(const std::string& input, uint64_t size, std::string& out) {
  z_stream stream = {};
  // Negative window bits select raw deflate data, without the zlib header and checksum, which is
  // how zip entries store it.
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
  out.clear();
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  stream.avail_in = static_cast<uInt>(input.size());
  char block[k_read_block];
  int status = Z_OK;
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(block);
    stream.avail_out = sizeof(block);
    status = inflate(&stream, Z_NO_FLUSH);
    const size_t produced = sizeof(block) - stream.avail_out;
    // Tested before the append, so out never grows beyond size, however far the data would expand.
    if (out.size() + produced > size) status = Z_DATA_ERROR;
    if (status == Z_OK || status == Z_STREAM_END) out.append(block, produced);
    // Input that runs out before the end of the deflate stream is truncated; without this test the
    // loop would depend on inflate itself reporting the lack of progress.
    if (status == Z_OK && produced == 0 && stream.avail_in == 0) status = Z_BUF_ERROR;
  }
  inflateEnd(&stream);
  return status == Z_STREAM_END && out.size() == size;
}

// Raw deflate of the whole input with the parameters of the packed entry.
bool deflate_raw(const char* data, size_t length, std::string& out) {
  z_stream stream = {};
  if (deflateInit2(&stream, k_level, Z_DEFLATED, -MAX_WBITS, k_mem_level, Z_DEFAULT_STRATEGY) !=
      Z_OK)
    return false;
  // deflateBound gives the largest possible output, so the single deflate call with Z_FINISH can
  // complete; the buffer is then cut to the bytes really produced.
  out.resize(deflateBound(&stream, static_cast<uLong>(length)));
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
  stream.avail_in = static_cast<uInt>(length);
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return status == Z_STREAM_END;
}

// An entry under the traditional encryption: read raw, decrypted here,
// checked by its header byte, inflated and checked by its CRC.
bool read_encrypted_entry(unzFile file, const unz_file_info64& info, const std::string& password,
                          std::string& bytes) {
  constexpr size_t k_header = 12;
  // The encryption header counts as part of the compressed size, so even an empty entry has at
  // least 12 bytes.
  if (password.empty() || info.compressed_size < k_header) return false;
  if (info.compression_method != 0 && info.compression_method != Z_DEFLATED) return false;
  // Deflate never grows data by more than a few bytes per block.
  if (info.compressed_size > info.uncompressed_size + info.uncompressed_size / 8 + 1024 + k_header)
    return false;
  int method = 0;
  int level = 0;
  // The last argument asks for raw mode: the library hands over the stored bytes without inflating
  // them, and size and CRC are checked in this function instead.
  if (unzOpenCurrentFile2(file, &method, &level, 1) != UNZ_OK) return false;
  std::string raw;
  bool ok = true;
  char block[k_read_block];
  for (;;) {
    const int n = unzReadCurrentFile(file, block, sizeof(block));
    if (n < 0 || raw.size() + static_cast<size_t>(n) > info.compressed_size) ok = false;
    if (n <= 0 || !ok) break;
    raw.append(block, static_cast<size_t>(n));
  }
  unzCloseCurrentFile(file);
  if (!ok || raw.size() != info.compressed_size) return false;

  // The header must be decrypted together with the data, in order, because it advances the keys
  // that the data depends on.
  Zip_Cipher(password).decrypt(raw.data(), raw.size());
  // With flag bit 3 set, the CRC was not yet known when the header was written, so the check byte
  // is the high byte of the DOS time. For a dosDate of 0x5A217C40 that is 0x7C. Otherwise it is
  // the top byte of the CRC, as zip_crypt_header writes it.
  const uint8_t check = (info.flag & 8) ? static_cast<uint8_t>(info.dosDate >> 8)
                                        : static_cast<uint8_t>(info.crc >> 24);
  if (static_cast<uint8_t>(raw[k_header - 1]) != check) return false;  // a wrong password
  raw.erase(0, k_header);
  if (info.compression_method == 0) {
    if (raw.size() != info.uncompressed_size) return false;
    bytes = std::move(raw);
  } else if (!inflate_exact(raw, info.uncompressed_size, bytes)) {
    return false;
  }
  // The one check byte lets about one wrong password in 256 through, so the CRC over the plain
  // data has the last word.
  return crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())) ==
         info.crc;
}

// Reads the current entry whole, without trusting its declared size further
// than the limit; checks the length and the CRC.
bool read_entry(unzFile file, const unz_file_info64& info, const std::string& password,
                uint64_t limit, std::string& bytes) {
  bytes.clear();
  // This comes before the branch for encrypted entries because read_encrypted_entry is not given
  // the limit.
  if (info.uncompressed_size > limit) return false;
  // Bit 0 of the flags marks an encrypted entry.
  if (info.flag & 1) return read_encrypted_entry(file, info, password, bytes);
  if (unzOpenCurrentFile(file) != UNZ_OK) return false;
  bool ok = true;
  char block[k_read_block];
  for (;;) {
    const int n = unzReadCurrentFile(file, block, sizeof(block));
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    if (bytes.size() + static_cast<size_t>(n) > info.uncompressed_size) {
      ok = false;
      break;
    }
    bytes.append(block, static_cast<size_t>(n));
  }
  // The library reports a CRC mismatch only when the entry is closed after being read to its end,
  // so this result belongs to the verdict.
  const int closed = unzCloseCurrentFile(file);
  return ok && closed == UNZ_OK && bytes.size() == info.uncompressed_size;
}

// An archive without entries: only the end record (minizip refuses to open
// one).
bool is_empty_archive(const char* data, int length) {
  constexpr int k_end_record = 22;
  if (!data || length < k_end_record || std::memcmp(data, "PK\x05\x06", 4) != 0) return false;
  // Reads a little-endian 16-bit number byte by byte, whatever the alignment: the bytes 0x2A 0x01
  // give 0x012A, that is 298.
  const auto u16 = [data](int at) {
    return static_cast<unsigned>(static_cast<uint8_t>(data[at])) |
           static_cast<unsigned>(static_cast<uint8_t>(data[at + 1])) << 8;
  };
  // The fields are the entry count on this disk, the total entry count and the length of the
  // archive comment. The comment must fill exactly what follows the 22 fixed bytes, so a 30-byte
  // archive has to state a comment of 8.
  return u16(8) == 0 && u16(10) == 0 && static_cast<int>(u16(20)) == length - k_end_record;
}

bool is_directory_entry(const std::string& name) {
  return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

bool write_whole(const std::string& path, const std::string& bytes) {
  // O_NOFOLLOW makes the open fail when the last part of path is a symbolic link, so the bytes
  // cannot land in the link's target. A file of the same name from an earlier entry is
  // overwritten.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return false;
  const bool ok = write_all(fd, bytes.data(), bytes.size());
  // The close comes first in the expression so that the descriptor is released even when the write
  // failed.
  return ::close(fd) == 0 && ok;
}

// A real folder (not a link to one), created when missing.
bool ensure_folder(const std::string& path) {
  struct stat st;
  // lstat looks at the link itself, so a symbolic link to a folder is not accepted as a folder.
  if (::lstat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  // Another process may create the path between lstat and mkdir; EEXIST is therefore accepted if a
  // real folder is there now.
  return ::mkdir(path.c_str(), 0777) == 0 ||
         (errno == EEXIST && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

// Creates the folders of relative (a "/"-separated path) below base.
bool ensure_folders_below(const std::string& base, const std::string& relative) {
  // For a base of "/t" and a relative path of "a/b" this makes "/t/a", then "/t/a/b". The base
  // must already exist, and an empty relative path creates nothing and succeeds.
  std::string path = base;
  std::istringstream parts(relative);
  std::string part;
  while (std::getline(parts, part, '/')) {
    if (part.empty()) continue;
    path = path_join_utf8(path, part);
    if (!ensure_folder(path)) return false;
  }
  return true;
}

// Moves everything of the staging folder into the target folder: folders
// are merged, files replace files of the same name. A folder the target
// lacks moves whole, in one rename.
bool move_tree(const std::string& from, const std::string& to) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(from.c_str()), ::closedir);
  if (!dir) return false;
  // The names are gathered before anything moves, because renaming entries out of a folder while
  // reading it may change what readdir returns. Closing the folder early also keeps the recursion
  // from holding one descriptor per level.
  while (const struct dirent* entry = ::readdir(dir.get())) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names.emplace_back(entry->d_name);
  }
  dir.reset();
  for (const std::string& name : names) {
    const std::string source = path_join_utf8(from, name);
    const std::string target = path_join_utf8(to, name);
    struct stat st;
    if (::lstat(source.c_str(), &st) != 0) return false;
    struct stat target_st;
    const bool target_exists = ::lstat(target.c_str(), &target_st) == 0;
    // Only a folder that meets an existing path needs merging. Its emptied source folder stays
    // behind and goes when extract_into removes the staging tree.
    if (S_ISDIR(st.st_mode) && target_exists) {
      if (!S_ISDIR(target_st.st_mode) || !move_tree(source, target)) return false;
    } else if (::rename(source.c_str(), target.c_str()) != 0) {
      return false;
    }
  }
  return true;
}

// A fresh hidden folder inside target, so that nothing is ever written
// outside it and the final moves stay on one file system.
std::string make_staging_folder(const std::string& target) {
  std::string pattern = path_join_utf8(target, ".unzip-XXXXXX");
  // mkdtemp replaces the X characters in place, so it needs a writable, zero-terminated copy of
  // the pattern.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!::mkdtemp(buffer.data())) return std::string();
  return buffer.data();
}

enum class Extracted { ok, failed, cancelled };

// Tells the report (when there is one) why; the first reason told stays.
void tell(Unzip_Report* report, Unzip_Error error, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void tell(Unzip_Report* report, Unzip_Error error, const char* format, ...) {
  // Since the innermost function speaks first, its precise reason survives the more general ones
  // its callers may add. Messages longer than 511 characters are cut.
  if (!report || report->error != Unzip_Error::none) return;
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  report->error = error;
  report->detail = line;
}

// A failed write or creation of path, by the system's error.
void tell_write_error(Unzip_Report* report, int error, const std::string& path) {
  const bool full = error == ENOSPC || error == EDQUOT;
  tell(report, full ? Unzip_Error::disk_full : Unzip_Error::write_failed, "%s: %s", path.c_str(),
       std::strerror(error));
}

// The options with their zero limits read from the settings.
struct Limits {
  explicit Limits(const Unzip_Options& options)
      : entry(options.max_entry_bytes ? options.max_entry_bytes : max_entry_bytes()),
        total(options.max_total_bytes ? options.max_total_bytes : max_total_bytes()),
        entries(options.max_entries),
        cancelled(options.cancelled),
        report(options.report) {}
  uint64_t entry;
  uint64_t total;
  uint64_t entries;
  const std::function<bool()>& cancelled;
  Unzip_Report* report;
};

// Whether the walk of the directory ended: the library says so, or an
// archive of 65,535 entries or more, whose end record's count says only
// "many" (0xffff), has no header after the last one read.
bool directory_ended(unzFile file, int status, uint64_t read) {
  if (status == UNZ_END_OF_LIST_OF_FILE) return true;
  unz_global_info64 global;
  // The 16-bit count in the end record tops out at 0xffff. An archive that states 0xffff and fails
  // to yield a header after 70000 entries has ended normally; the same failure after 10 entries is
  // damage.
  return status != UNZ_OK && read >= 0xffff && unzGetGlobalInfo64(file, &global) == UNZ_OK &&
         global.number_entry == 0xffff;
}

// Every entry of the open archive's directory, in order; false (told)
// when an entry's header cannot be read.
bool read_directory(unzFile file, std::vector<Zip_Entry_Info>& entries, Unzip_Report* report) {
  entries.clear();
  // The end test runs before the status test in the body, so an error status reaches the body only
  // when it does not mark the end.
  for (int status = unzGoToFirstFile(file); !directory_ended(file, status, entries.size());
       status = unzGoToNextFile(file)) {
    unz_file_info64 info;
    Zip_Entry_Info entry;
    if (status != UNZ_OK || !entry_info(file, info, entry.name)) {
      tell(report, Unzip_Error::damaged, "the header of entry %zu cannot be read",
           entries.size() + 1);
      return false;
    }
    entry.size = info.uncompressed_size;
    entries.push_back(std::move(entry));
  }
  return true;
}

// What the archive's directory declares, checked before anything of it is
// written into folder: safe names, the limits, and room on the disk for
// the sizes declared. On a refusal names gets the entries up to the one
// refused.
bool check_directory(unzFile file, const std::string& folder, std::vector<std::string>* names,
                     const Limits& limits) {
  std::vector<Zip_Entry_Info> entries;
  if (!read_directory(file, entries, limits.report)) return false;
  // The limit applies to the headers actually read, not to the count the end record states.
  if (limits.entries && entries.size() > limits.entries) {
    tell(limits.report, Unzip_Error::too_many_entries, "%zu entries, more than the %llu allowed",
         entries.size(), static_cast<unsigned long long>(limits.entries));
    return false;
  }
  uint64_t total = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Zip_Entry_Info& entry = entries[i];
    std::string relative;
    bool refused = false;
    // An empty relative path is acceptable only for a directory entry: "./" stands for the folder
    // itself, while a file named "." has no name left to write to.
    if (entry.name.empty() || !safe_entry_path(entry.name, relative) ||
        (relative.empty() && !is_directory_entry(entry.name))) {
      tell(limits.report, Unzip_Error::unsafe_name, "entry \"%s\" would leave the folder",
           entry.name.c_str());
      refused = true;
    } else if (entry.size > limits.entry) {
      tell(limits.report, Unzip_Error::entry_too_large,
           "entry \"%s\" declares %llu bytes, more than the %llu allowed for one entry",
           entry.name.c_str(), static_cast<unsigned long long>(entry.size),
           static_cast<unsigned long long>(limits.entry));
      refused = true;
    } else if ((total += entry.size) > limits.total) {
      tell(limits.report, Unzip_Error::total_too_large,
           "the entries up to \"%s\" declare %llu bytes, more than the %llu allowed in all",
           entry.name.c_str(), static_cast<unsigned long long>(total),
           static_cast<unsigned long long>(limits.total));
      refused = true;
    }
    if (refused) {
      if (names)
        for (std::size_t j = 0; j <= i; ++j) names->push_back(entries[j].name);
      return false;
    }
  }
  uint64_t free = 0;
  // When the free space cannot be determined, this test is skipped, and a full disk shows up later
  // as a write error.
  if (free_bytes(folder, free) && total > free) {
    tell(limits.report, Unzip_Error::disk_full,
         "the entries declare %llu bytes, the disk has %llu free",
         static_cast<unsigned long long>(total), static_cast<unsigned long long>(free));
    return false;
  }
  return true;
}

// Inflates the current (not encrypted) entry into path a block at a time,
// never past its declared size nor limit; the library checks the CRC at
// the end.
Extracted write_entry(unzFile file, const unz_file_info64& info, uint64_t limit,
                      const std::string& path, const Limits& limits) {
  if (info.uncompressed_size > limit) return Extracted::failed;
  if (unzOpenCurrentFile(file) != UNZ_OK) {
    tell(limits.report, Unzip_Error::damaged, "%s: the entry cannot be opened", path.c_str());
    return Extracted::failed;
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  Extracted result = Extracted::ok;
  if (fd < 0) {
    tell_write_error(limits.report, errno, path);
    result = Extracted::failed;
  }
  uint64_t written = 0;
  char block[k_read_block];
  while (result == Extracted::ok) {
    // Asked before each block, so a large entry can be cancelled after at most 64 KiB more of its
    // data.
    if (limits.cancelled && limits.cancelled()) {
      result = Extracted::cancelled;
      break;
    }
    const int n = unzReadCurrentFile(file, block, sizeof(block));
    if (n == 0) break;
    // The sum is tested before the write, so no byte beyond the declared size reaches the disk.
    if (n < 0 || written + static_cast<uint64_t>(n) > info.uncompressed_size) {
      tell(limits.report, Unzip_Error::damaged, "%s: the entry's data is damaged", path.c_str());
      result = Extracted::failed;
      break;
    }
    if (!write_all(fd, block, static_cast<size_t>(n))) {
      tell_write_error(limits.report, errno, path);
      result = Extracted::failed;
      break;
    }
    written += static_cast<uint64_t>(n);
  }
  // Reached on each path after the entry was opened, also when the output file could not be
  // created, because the library keeps an entry open until it is closed.
  const int closed = unzCloseCurrentFile(file);
  // Some write errors appear only at close, so a failing close turns success into failure, but it
  // does not replace an earlier result.
  if (fd >= 0 && ::close(fd) != 0 && result == Extracted::ok) {
    tell_write_error(limits.report, errno, path);
    result = Extracted::failed;
  }
  // A CRC mismatch shows up in closed, and data that ends too early shows up as written falling
  // short of the declared size.
  if (result == Extracted::ok && (closed != UNZ_OK || written != info.uncompressed_size)) {
    tell(limits.report, Unzip_Error::damaged, "%s: the entry's data is damaged", path.c_str());
    result = Extracted::failed;
  }
  return result;
}

// Extracts every entry of an open archive into staging.
Extracted extract_entries(unzFile file, const std::string& staging, std::vector<std::string>* names,
                          const std::string& password, const Limits& limits) {
  unz_global_info64 global;
  if (unzGetGlobalInfo64(file, &global) != UNZ_OK) return Extracted::failed;
  if (limits.entries && global.number_entry > limits.entries) return Extracted::failed;
  // What is left of the total limit. It shrinks by the size of each extracted file, so the limit
  // holds for the sum of all files.
  uint64_t budget = limits.total;
  uint64_t count = 0;
  std::string bytes;
  for (int status = unzGoToFirstFile(file); !directory_ended(file, status, count);
       status = unzGoToNextFile(file)) {
    if (status != UNZ_OK) {
      tell(limits.report, Unzip_Error::damaged, "entry %llu cannot be read",
           static_cast<unsigned long long>(count + 1));
      return Extracted::failed;
    }
    if (limits.cancelled && limits.cancelled()) return Extracted::cancelled;
    // The end record's count may lie.
    if (++count > limits.entries && limits.entries) {
      tell(limits.report, Unzip_Error::too_many_entries, "more than the %llu entries allowed",
           static_cast<unsigned long long>(limits.entries));
      return Extracted::failed;
    }
    unz_file_info64 info;
    std::string name;
    if (!entry_info(file, info, name) || name.empty()) {
      tell(limits.report, Unzip_Error::damaged, "the header of an entry cannot be read");
      return Extracted::failed;
    }
    // The name is recorded as the archive spells it and before it is judged, so on a refusal the
    // last name in the list is the refused one. check_directory adds names only when it refuses,
    // so nothing is listed twice.
    if (names) names->push_back(name);
    std::string relative;
    if (!safe_entry_path(name, relative) || (relative.empty() && !is_directory_entry(name))) {
      tell(limits.report, Unzip_Error::unsafe_name, "entry \"%s\" would leave the folder",
           name.c_str());
      return Extracted::failed;
    }
    // Archives may leave out entries for folders, so the folders a file needs are made here even
    // if no directory entry came before it.
    const std::string folder =
        is_directory_entry(name) ? relative : std::string(path_folder(relative));
    if (!ensure_folders_below(staging, folder)) {
      tell_write_error(limits.report, errno, path_join_utf8(staging, folder));
      return Extracted::failed;
    }
    if (is_directory_entry(name)) continue;
    // The smaller limit wins and decides the reason reported: with 256 MiB allowed per entry and
    // 100 MiB of budget left, an entry of 150 MiB is refused as total_too_large.
    const uint64_t limit = std::min(limits.entry, budget);
    if (info.uncompressed_size > limit) {
      tell(limits.report,
           limit < limits.entry ? Unzip_Error::total_too_large : Unzip_Error::entry_too_large,
           "entry \"%s\" declares %llu bytes, more than the %llu left", name.c_str(),
           static_cast<unsigned long long>(info.uncompressed_size),
           static_cast<unsigned long long>(limit));
      return Extracted::failed;
    }
    const std::string path = path_join_utf8(staging, relative);
    // An encrypted entry is held in memory whole and reaches the disk only after its CRC has
    // matched; other entries are streamed by write_entry.
    if (info.flag & 1) {
      if (!read_entry(file, info, password, limit, bytes)) {
        tell(limits.report, Unzip_Error::damaged,
             "entry \"%s\" cannot be read (damaged, or a wrong password)", name.c_str());
        return Extracted::failed;
      }
      if (!write_whole(path, bytes)) {
        tell_write_error(limits.report, errno, path);
        return Extracted::failed;
      }
    } else {
      const Extracted written = write_entry(file, info, limit, path, limits);
      if (written != Extracted::ok) return written;
    }
    // Cannot wrap, since the size was held against the budget above, and both ways of reading
    // succeed only if exactly this many bytes came out.
    budget -= info.uncompressed_size;
  }
  return Extracted::ok;
}

// Extracts the open archive into folder through a hidden staging folder.
int extract_into(unzFile archive, const std::string& folder, std::vector<std::string>* names,
                 const std::string& password, const Unzip_Options& options) {
  const Limits limits(options);
  if (create_directories(folder) != 0) {
    tell_write_error(limits.report, errno, folder);
    return -1;
  }
  // Runs before the staging folder is made, so a refused archive leaves no staging folder behind.
  if (!check_directory(archive, folder, names, limits)) return -1;
  const std::string staging = make_staging_folder(folder);
  if (staging.empty()) {
    tell_write_error(limits.report, errno, folder);
    return -1;
  }
  const Extracted result = extract_entries(archive, staging, names, password, limits);
  if (result == Extracted::cancelled) {
    tell(limits.report, Unzip_Error::cancelled, "cancelled");
    return k_unzip_cancelled;
  }
  bool ok = result == Extracted::ok;
  // The target's own files are touched only after all entries have been extracted and checked.
  if (ok && !move_tree(staging, folder)) {
    tell_write_error(limits.report, errno, folder);
    ok = false;
  }
  dir_remove_tree(staging);
  return ok ? 0 : -1;
}

// Opens the archive file: 1 with the handle; 0 for an archive of no
// entries (minizip refuses one of nothing but its end record); -1 (told)
// when the file cannot be read or is no archive.
int open_archive_file(const std::string& zip_path, Unz_Handle& archive, Unzip_Report* report) {
  struct stat st;
  if (::stat(zip_path.c_str(), &st) != 0) {
    tell(report, Unzip_Error::unreadable, "%s: %s", zip_path.c_str(), std::strerror(errno));
    return -1;
  }
  // Opening something like a named pipe could block, so anything but a regular file is turned away
  // first.
  if (!S_ISREG(st.st_mode)) {
    tell(report, Unzip_Error::unreadable, "%s: not a file", zip_path.c_str());
    return -1;
  }
  archive.reset(unzOpen64(zip_path.c_str()));
  if (archive) return 1;
  // Only a small file is worth a second look as an empty archive. With 22 bytes for the end
  // record, 64 bytes leave room for a comment of up to 42.
  if (st.st_size <= 64) {
    std::ifstream in(zip_path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (is_empty_archive(bytes.data(), static_cast<int>(bytes.size()))) return 0;
  }
  tell(report, Unzip_Error::unreadable, "%s: not a readable archive", zip_path.c_str());
  return -1;
}

}  // namespace

// Turns an entry name into a relative path with "/" separators: "a\b//./c.txt" gives "a/b/c.txt",
// and "a/b/" gives "a/b". Absolute names, a colon in second place, zero bytes and ".." parts are
// refused. After a refusal relative may hold a stale or partial path, so use it only when the
// result is true.
bool safe_entry_path(const std::string& name, std::string& relative) {
  std::string path = name;
  for (char& c : path) {
    // Backslashes are converted before the checks, so that "..\x" is recognized as a ".." part and
    // "\x" as absolute.
    if (c == '\\') c = '/';
  }
  if (!path.empty() && path[0] == '/') return false;
  if (path.size() >= 2 && path[1] == ':') return false;  // a drive letter
  if (path.find('\0') != std::string::npos) return false;
  relative.clear();
  std::istringstream parts(path);
  std::string part;
  while (std::getline(parts, part, '/')) {
    if (part.empty() || part == ".") continue;
    if (part == "..") return false;
    if (!relative.empty()) relative += '/';
    relative += part;
  }
  return true;
}

int zip_buffer(const char* data, int length, Memory_Buffer* out, const std::string& password) {
  // Empty input is allowed, even as a null pointer, and gives an archive with one empty entry.
  if (!out || length < 0 || (!data && length > 0)) return -1;
  std::vector<char> area;
  try {
    // Only a head start: mem_write enlarges the area when the archive needs more room.
    area.reserve(static_cast<size_t>(length) + 1024);
  } catch (...) {
    return -1;
  }
  Mem_Stream stream = mem_stream_for_writing(&area);
  zlib_filefunc64_def functions;
  mem_filefunc_init(&functions, &stream);
  zipFile archive = zipOpen2_64("memory", APPEND_STATUS_CREATE, nullptr, &functions);
  if (!archive) return -1;

  zip_fileinfo info;
  std::memset(&info, 0, sizeof(info));
  const std::time_t now = std::time(nullptr);
  struct tm local;
  if (localtime_r(&now, &local)) {
    info.tmz_date.tm_sec = static_cast<uInt>(local.tm_sec);
    info.tmz_date.tm_min = static_cast<uInt>(local.tm_min);
    info.tmz_date.tm_hour = static_cast<uInt>(local.tm_hour);
    info.tmz_date.tm_mday = static_cast<uInt>(local.tm_mday);
    info.tmz_date.tm_mon = static_cast<uInt>(local.tm_mon);
    info.tmz_date.tm_year = static_cast<uInt>(local.tm_year);
  }
  // The encrypted branch needs this value twice, for the check bytes of the header and for closing
  // the raw entry. For empty input it is 0.
  const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(length));
  int result = ZIP_OK;
  if (password.empty()) {
    // No name: the library names the entry "-".
    result = zipOpenNewFileInZip3_64(archive, nullptr, &info, nullptr, 0, nullptr, 0, nullptr,
                                     Z_DEFLATED, k_level, 0, -MAX_WBITS, k_mem_level,
                                     Z_DEFAULT_STRATEGY, nullptr, 0, 0);
    if (result == ZIP_OK) {
      result = zipWriteInFileInZip(archive, data, static_cast<unsigned>(length));
      const int closed = zipCloseFileInZip(archive);
      // The entry is closed even after a failed write, and the first error is the one kept.
      if (result == ZIP_OK) result = closed;
    }
  } else {
    // Compressed and enciphered here, written raw with the encryption flag.
    std::string payload;
    if (!deflate_raw(data, static_cast<size_t>(length), payload)) {
      zipClose(archive, nullptr);
      return -1;
    }
    // The header goes in front before encryption, since header and data form one run of the
    // cipher.
    payload.insert(0, zip_crypt_header(static_cast<uint32_t>(crc)));
    Zip_Cipher(password).encrypt(payload.data(), payload.size());
    constexpr uLong k_encrypted_flag = 1;
    result = zipOpenNewFileInZip4_64(archive, nullptr, &info, nullptr, 0, nullptr, 0, nullptr,
                                     Z_DEFLATED, k_level, 1, -MAX_WBITS, k_mem_level,
                                     Z_DEFAULT_STRATEGY, nullptr, 0, 0, k_encrypted_flag, 0);
    if (result == ZIP_OK) {
      result = zipWriteInFileInZip(archive, payload.data(), static_cast<unsigned>(payload.size()));
      // In raw mode the library sees only the enciphered bytes, so it must be told the original
      // length and the CRC of the plain data.
      const int closed = zipCloseFileInZipRaw64(archive, static_cast<ZPOS64_T>(length), crc);
      if (result == ZIP_OK) result = closed;
    }
  }
  // zipClose writes the central directory, so the area is a complete archive only after this call,
  // and its result counts as much as the others.
  const int archive_closed = zipClose(archive, nullptr);
  if (result != ZIP_OK) return result;
  if (archive_closed != ZIP_OK || stream.error != 0)
    return archive_closed != ZIP_OK ? archive_closed : -1;
  const uint32_t size = static_cast<uint32_t>(stream.size);
  // An archive whose size does not fit is refused before append sees the narrowed number.
  if (stream.size > UINT32_MAX - 1 || out->append(area.data(), size) != size) return -1;
  return 0;
}

// Further entries are ignored, and the limit for the one entry comes from the settings. An archive
// without entries gives -1 here, unlike in unzip_to_folder. An empty first entry succeeds and
// leaves out untouched.
int unzip_first_entry(const char* data, int length, Memory_Buffer* out,
                      const std::string& password) {
  if (!out) return -1;
  try {
    Archive_Reader archive(data, length);
    if (!archive.get() || unzGoToFirstFile(archive.get()) != UNZ_OK) return -1;
    unz_file_info64 info;
    std::string name;
    std::string bytes;
    if (!entry_info(archive.get(), info, name)) return -1;
    if (!read_entry(archive.get(), info, password, max_entry_bytes(), bytes)) return -1;
    if (bytes.size() > UINT32_MAX - 1) return -1;
    if (!bytes.empty() &&
        out->append(bytes.data(), static_cast<uint32_t>(bytes.size())) != bytes.size())
      return -1;
    return 0;
  } catch (...) {
    return -1;
  }
}

int unzip_to_folder(const char* data, int length, const std::string& folder,
                    std::vector<std::string>* names, const std::string& password,
                    const Unzip_Options& options) {
  if (names) names->clear();
  if (folder.empty()) return -1;
  try {
    Archive_Reader archive(data, length);
    if (!archive.get()) {
      // minizip gives no handle for an archive without entries, so that case is told apart from
      // damage here. It succeeds without creating the folder.
      if (is_empty_archive(data, length)) return 0;
      tell(options.report, Unzip_Error::unreadable, "not a readable archive");
      return -1;
    }
    return extract_into(archive.get(), folder, names, password, options);
  } catch (...) {
    tell(options.report, Unzip_Error::write_failed, "out of memory");
    return -1;
  }
}

int unzip_file(const std::string& zip_path, const std::string& folder,
               std::vector<std::string>* names, const std::string& password,
               const Unzip_Options& options) {
  try {
    Unz_Handle archive;
    const int opened = open_archive_file(zip_path, archive, options.report);
    if (opened < 0) return -1;
    // Unlike in unzip_to_folder, names keeps its old contents when the archive file cannot be
    // opened.
    if (names) names->clear();
    if (folder.empty()) return -1;
    if (opened == 0) return 0;
    return extract_into(archive.get(), folder, names, password, options);
  } catch (...) {
    tell(options.report, Unzip_Error::write_failed, "out of memory");
    return -1;
  }
}

// Lists names and sizes exactly as the archive declares them, without applying limits or judging
// names. A caller that builds paths from these names has to pass them through safe_entry_path
// first.
int zip_file_entries(const std::string& zip_path, std::vector<Zip_Entry_Info>* entries,
                     Unzip_Report* report) {
  if (!entries) return -1;
  entries->clear();
  try {
    Unz_Handle archive;
    const int opened = open_archive_file(zip_path, archive, report);
    // Both outcomes without a handle pass straight through: 0 means success with an empty list, -1
    // a failure already reported.
    if (opened <= 0) return opened;
    return read_directory(archive.get(), *entries, report) ? 0 : -1;
  } catch (...) {
    tell(report, Unzip_Error::write_failed, "out of memory");
    return -1;
  }
}

}  // namespace bo::utils
