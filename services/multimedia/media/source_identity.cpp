/*
 * Takes a file's identity from its stat data alone and compares it, field by field, with a fresh
 * one taken from a path; the contents are never read.
 */
#include "services/multimedia/media/source_identity.h"

#include <sys/stat.h>

namespace mev::svc::multimedia {

const char* source_change_text(Source_Change change) {
  switch (change) {
    case SOURCE_SAME: return "unchanged";
    case SOURCE_CHANGED: return "changed since it was added";
    case SOURCE_MISSING: return "moved or deleted since it was added";
  }
  return "unknown";
}

Source_Identity Source_Identity::of(const std::string& path) {
  Source_Identity identity;
  // stat follows links, so a link is known by its target; a directory or device counts as no file.
  struct stat status {};
  // A file that cannot even be looked at cannot be read either.
  if (path.empty() || ::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
    return identity;
  identity.known = true;
  identity.device = static_cast<uint64_t>(status.st_dev);
  identity.inode = static_cast<uint64_t>(status.st_ino);
  identity.size = static_cast<int64_t>(status.st_size);
  // Seconds and nanoseconds in one number: 2 s and 5 ns give 2000000005.
  identity.modified_ns =
      static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
  return identity;
}

Source_Change Source_Identity::change_at(const std::string& path) const {
  if (!known) return SOURCE_SAME;
  const Source_Identity now = of(path);
  if (!now.known) return SOURCE_MISSING;
  // An identical copy moved into place still counts as changed, since its inode differs.
  const bool same = now.device == device && now.inode == inode && now.size == size &&
                    now.modified_ns == modified_ns;
  return same ? SOURCE_SAME : SOURCE_CHANGED;
}

}  // namespace mev::svc::multimedia
