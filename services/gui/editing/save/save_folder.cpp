#include "services/gui/editing/save/save_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "common/log/log_manager.h"

namespace {

SaveFolderProblem problemOfErrno(int code) {
  switch (code) {
    case 0: return SaveFolderProblem::None;
    case ENOENT:
    case ENOTDIR: return SaveFolderProblem::Missing;
    case EROFS: return SaveFolderProblem::ReadOnly;
    case EACCES:
    case EPERM: return SaveFolderProblem::NoPermission;
    case ENOSPC:
    case EDQUOT: return SaveFolderProblem::Full;
    default: return SaveFolderProblem::Unwritable;
  }
}

// The least room a saved work needs: a few seconds of the smallest video,
// and the picture of its works row. An empty file needs none, so the probe
// below passes on a full disk.
constexpr unsigned long long kLeastSaveRoomBytes = 1ull << 20;

// The room left to this user on the folder's disk; true when it was told.
bool roomLeft(const char* folder, unsigned long long& bytes) {
  struct statvfs disk {};
  if (::statvfs(folder, &disk) != 0) return false;
  // Root may use the blocks kept back for it; anyone else may not.
  const unsigned long long blocks = ::geteuid() == 0 ? disk.f_bfree : disk.f_bavail;
  bytes = blocks * static_cast<unsigned long long>(disk.f_frsize);
  return true;
}

void logRefusal(const QByteArray& folder, int code) {
  bo_log(bo::common::LM_WARNING, "checkSaveFolder: %s cannot take a saved work: %s\n",
         folder.constData(), std::strerror(code));
}

}  // namespace

SaveFolderProblem checkSaveFolder(const QString& folder) {
  if (folder.trimmed().isEmpty()) return SaveFolderProblem::Empty;
  const QByteArray path = folder.toUtf8();
  struct stat info {};
  if (::stat(path.constData(), &info) != 0) {
    const int code = errno;
    logRefusal(path, code);
    return problemOfErrno(code);
  }
  if (!S_ISDIR(info.st_mode)) {
    logRefusal(path, ENOTDIR);
    return SaveFolderProblem::Missing;
  }
  // Only a write tells: the mode bits do not bind every user, a read-only
  // mount binds all of them.
  std::string probe = path.toStdString() + "/.aro-save-check-XXXXXX";
  const int fd = ::mkstemp(probe.data());
  if (fd < 0) {
    const int code = errno;
    logRefusal(path, code);
    return problemOfErrno(code);
  }
  ::close(fd);
  ::unlink(probe.c_str());
  unsigned long long room = 0;
  if (roomLeft(path.constData(), room) && room < kLeastSaveRoomBytes) {
    bo_log(bo::common::LM_WARNING,
           "checkSaveFolder: %s cannot take a saved work: %llu bytes left on its disk\n",
           path.constData(), room);
    return SaveFolderProblem::Full;
  }
  return SaveFolderProblem::None;
}

QString saveFolderProblemText(SaveFolderProblem problem) {
  switch (problem) {
    case SaveFolderProblem::None: return QString();
    case SaveFolderProblem::Empty: return QStringLiteral("请输入路径");
    case SaveFolderProblem::Missing: return QStringLiteral("路径不存在");
    case SaveFolderProblem::ReadOnly: return QStringLiteral("该路径是只读的，无法保存，请换个路径");
    case SaveFolderProblem::NoPermission: return QStringLiteral("没有写入该路径的权限，请换个路径");
    case SaveFolderProblem::Full: return QStringLiteral("磁盘空间不足，请换个路径");
    case SaveFolderProblem::Unwritable: return QStringLiteral("该路径无法写入，请换个路径");
  }
  return QString();
}

SaveFolderProblem saveFolderProblemOf(int error) {
  // -1 is the engine's own "failed" without a reason, not EPERM.
  if (error >= -1) return SaveFolderProblem::None;
  switch (-error) {
    case ENOENT:
    case ENOTDIR:
    case EROFS:
    case EACCES:
    case ENOSPC:
    case EDQUOT:
    case EIO: return problemOfErrno(-error);
    default: return SaveFolderProblem::None;
  }
}

QString encodeFailureText(int error) {
  switch (saveFolderProblemOf(error)) {
    case SaveFolderProblem::None:
    case SaveFolderProblem::Empty: return QString();
    case SaveFolderProblem::Missing:
      return QStringLiteral("保存路径不存在，视频未能保存。\n请更换保存路径后再试。");
    case SaveFolderProblem::ReadOnly:
      return QStringLiteral("保存路径所在的磁盘是只读的，视频未能保存。\n请更换保存路径后再试。");
    case SaveFolderProblem::NoPermission:
      return QStringLiteral("没有写入保存路径的权限，视频未能保存。\n请更换保存路径后再试。");
    case SaveFolderProblem::Full:
      return QStringLiteral("磁盘空间不足，视频未能保存。\n请清理磁盘或更换保存路径后再试。");
    case SaveFolderProblem::Unwritable:
      return QStringLiteral("写入磁盘时出错，视频未能保存。\n请检查磁盘或更换保存路径后再试。");
  }
  return QString();
}
