/*
 * Keeps a JSON manifest of SHA-256 digests beside the upgrade files and checks a file against it
 * later. record_verified_files adds the digests of newly placed files to those already listed;
 * file_matches_manifest accepts a file only if its current digest equals the listed one. Both read
 * through read_files, where an unreadable manifest counts as empty: the check then refuses, while
 * recording starts a new list.
 */
#include "host/basic/upgrade_manifest.h"

#include <sys/stat.h>
#include <unistd.h>

#include <json/json.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "common/fs/atomic_file.h"
#include "common/fs/digest.h"
#include "common/fs/path_utils.h"
#include "common/json/json_reader.h"
#include "common/log/log_manager.h"
#include "common/text/text_helpers.h"

namespace mev::svc::basic {
namespace {

constexpr std::streamoff k_max_manifest_bytes = 1 << 20;

// lstat does not follow links, so a symbolic link fails the regular-file test even if its target
// would pass.
bool private_file(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The "files" object of a manifest; an empty object when there is none or
// it cannot be read.
Json::Value read_files(const std::string& manifest) {
  std::ifstream in(manifest, std::ios::binary);
  if (!in) return Json::Value(Json::objectValue);
  in.seekg(0, std::ios::end);
  // A manifest of exactly 1048576 bytes is still read; a larger one counts as empty.
  if (in.tellg() > k_max_manifest_bytes) return Json::Value(Json::objectValue);
  in.seekg(0);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Json::Value root;
  std::string error;
  if (!bo::common::read_json_value(text, root, &error)) {
    bo_log(bo::common::LM_WARNING, "upgrade_manifest::read_files: %s is %s\n", manifest.c_str(),
           error.c_str());
    return Json::Value(Json::objectValue);
  }
  // The root's type is tested first because looking up a member by name is an error on a JSON
  // array or string.
  if (!root.isObject() || !root["files"].isObject()) return Json::Value(Json::objectValue);
  return root["files"];
}

}  // namespace

int record_verified_files(const std::string& folder, const std::vector<std::string>& names) {
  const std::string manifest = bo::utils::path_join_utf8(folder, k_manifest_file);
  Json::Value files = read_files(manifest);
  for (const std::string& name : names) {
    const std::string digest = bo::utils::file_sha256_hex(bo::utils::path_join_utf8(folder, name));
    // Returns before anything is written, so one file without a digest leaves the old manifest as
    // it was.
    if (digest.empty()) return -1;
    files[name] = digest;
  }
  Json::Value root(Json::objectValue);
  root["files"] = files;
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "  ";
  writer["emitUTF8"] = true;
  const std::string text = Json::writeString(writer, root) + "\n";
  return bo::utils::write_file_atomic(manifest, text.data(), text.size()) == 0 ? 0 : -1;
}

bool file_matches_manifest(const std::string& path) {
  std::string folder;
  std::string name;
  if (!bo::utils::path_split(path, folder, name) || name.empty()) return false;
  const std::string manifest = bo::utils::path_join_utf8(folder, k_manifest_file);
  // A matching digest proves something only if no other account can write the manifest or the
  // file.
  if (!private_file(manifest) || !private_file(path)) return false;
  const Json::Value files = read_files(manifest);
  // The const lookup yields a null value for an unlisted name, which the string test then refuses.
  const Json::Value& expected = files[name];
  if (!expected.isString()) return false;
  const std::string digest = bo::utils::file_sha256_hex(path);
  return !digest.empty() && bo::utils::stricmp(digest.c_str(), expected.asCString()) == 0;
}

}  // namespace mev::svc::basic
