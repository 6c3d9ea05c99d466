/*
 * Packs a finished tree into a zip whose entries all lie below "effects/", folders first and files
 * after them in sorted order. Fixed times and modes keep the archive independent of when and where
 * the tree was written. Catalogues can have their server address replaced on the way in, while
 * other files go in byte for byte. Failures return false with a text in problem.
 */
#include "tools/effectpack/starter_pack.h"

#include <minizip/zip.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace effectpack {
namespace {

// Closes the archive on early returns; write_pack releases the handle before its own close.
struct Zip_Closer {
  void operator()(void* zip) const { zipClose(zip, nullptr); }
};
using Zip_Handle = std::unique_ptr<void, Zip_Closer>;

// Already compressed: deflating them again only costs time. A plain array:
// packing may run on a thread that outlives the static objects of a process
// that is ending.
bool stored(const std::string& name) {
  constexpr const char* kinds[] = {".png", ".gif", ".mp3", ".mp4", ".m4a", ".jpg"};
  // Compared exactly and with the dot, so "a.PNG" would be deflated.
  const std::string extension = fs::path(name).extension().string();
  return std::find(std::begin(kinds), std::end(kinds), extension) != std::end(kinds);
}

// Searching goes on behind the inserted text, so "a" to "aa" turns "aba" into "aabaa" and ends. An
// empty pattern would match everywhere without end, hence the early return.
std::string replace_all(std::string text, const std::string& what, const std::string& with) {
  if (what.empty() || what == with) return text;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

bool read_file(const fs::path& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Months count from 0, so this is 1 January 2024. The upper 16 bits of the attributes hold the
// Unix mode.
zip_fileinfo fixed_time() {
  zip_fileinfo info{};
  info.tmz_date.tm_year = 2024;
  info.tmz_date.tm_mon = 0;
  info.tmz_date.tm_mday = 1;
  info.external_fa = 0644u << 16;
  return info;
}

bool add_entry(void* zip, const std::string& name, const std::string& bytes, bool folder,
               std::string& problem) {
  zip_fileinfo info = fixed_time();
  // Marks a folder for both worlds: Unix directory type with mode 755, and the DOS directory bit
  // 0x10.
  if (folder) info.external_fa = (040755u << 16) | 0x10;
  const int method = folder || stored(name) ? 0 : Z_DEFLATED;
  const int level = method == 0 ? 0 : Z_DEFAULT_COMPRESSION;
  if (zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method,
                            level, bytes.size() >= 0xffffffffu) != ZIP_OK) {
    problem = "cannot add " + name;
    return false;
  }
  const bool written =
      bytes.empty() ||
      zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size())) == ZIP_OK;
  // The close comes first in the test so that the entry is closed even when writing failed.
  if (zipCloseFileInZip(zip) != ZIP_OK || !written) {
    problem = "cannot write " + name;
    return false;
  }
  return true;
}

}  // namespace

// Directory order is unspecified, hence the sort. Links are tested separately because
// is_regular_file follows them.
std::vector<std::string> tree_files(const fs::path& tree) {
  std::vector<std::string> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(tree, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_symlink() || !it->is_regular_file()) continue;
    files.push_back(fs::relative(it->path(), tree).generic_string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

bool write_pack(const fs::path& tree, const fs::path& archive, const std::string& from_base,
                const std::string& to_base, std::string& problem) {
  const std::vector<std::string> files = tree_files(tree);
  if (files.empty()) {
    problem = "no files below " + tree.string();
    return false;
  }
  // "thumb/theme/a.png" adds "effects/thumb/" and "effects/thumb/theme/". The set drops repeats
  // and sorts a parent before its children.
  std::set<std::string> folders = {"effects/"};
  for (const std::string& file : files) {
    for (auto slash = file.find('/'); slash != std::string::npos; slash = file.find('/', slash + 1))
      folders.insert("effects/" + file.substr(0, slash + 1));
  }
  std::error_code ec;
  fs::remove(archive, ec);
  Zip_Handle zip(zipOpen64(archive.c_str(), APPEND_STATUS_CREATE));
  if (!zip) {
    problem = "cannot create " + archive.string();
    return false;
  }
  for (const std::string& folder : folders)
    if (!add_entry(zip.get(), folder, std::string(), true, problem)) return false;
  for (const std::string& file : files) {
    std::string bytes;
    if (!read_file(tree / file, bytes)) {
      problem = "cannot read " + file;
      return false;
    }
    // Finds only addresses that begin with exactly the from_base text; equal bases leave the
    // catalogue unchanged.
    if (fs::path(file).extension() == ".cfg") bytes = replace_all(bytes, from_base, to_base);
    if (!add_entry(zip.get(), "effects/" + file, bytes, false, problem)) return false;
  }
  // zipClose writes the central directory, so its result matters. Releasing the handle first
  // prevents a second close.
  if (zipClose(zip.release(), nullptr) != ZIP_OK) {
    problem = "cannot finish " + archive.string();
    return false;
  }
  return true;
}

std::string material_url(const std::string& base, const std::string& relative) {
  return base + "/aro/material?name=" + relative;
}

}  // namespace effectpack
