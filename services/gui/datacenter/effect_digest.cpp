/*
 * Compares files on disk with the digests the configuration gives. checkFileMd5 adds a clean-up to
 * fileMd5Matches, so a file that fails the comparison is not found again later as if it were good.
 */
#include "services/gui/datacenter/effect_digest.h"

#include "common/fs/digest.h"
#include "common/log/log_manager.h"
#include "common/text/text_convert.h"
#include "services/gui/datacenter/effect_paths.h"

namespace {

std::string upper_ascii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

}  // namespace

bool fileMd5Matches(const std::wstring& path, const std::wstring& md5) {
  if (!effect_paths::exists(path)) {
    bo_log(bo::common::LM_INFO, "data center: file not exist!!!!!!!!!!\n");
    return false;
  }
  const std::string digest = bo::utils::file_md5_hex(bo::common::to_utf8_string(path));
  // An empty digest is a mismatch, so an empty md5 text cannot match it.
  return !digest.empty() && upper_ascii(digest) == upper_ascii(bo::common::to_utf8_string(md5));
}

bool checkFileMd5(const std::wstring& path, const std::wstring& md5, const std::wstring& root) {
  if (fileMd5Matches(path, md5)) return true;
  // A missing file comes here too: removeFileUnder finds nothing to remove, and the "failed" line
  // is logged.
  if (effect_paths::removeFileUnder(root, path)) {
    bo_log(bo::common::LM_INFO, "data center: md5 invalidate, delete file success!!!!!!!!!\n");
  } else {
    bo_log(bo::common::LM_INFO, "data center: md5 invalidate, delete file failed!!!!!!!!!\n");
  }
  return false;
}
