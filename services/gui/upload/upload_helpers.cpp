/*
 * Stateless helpers that check and describe video files before an upload and turn the service's
 * add answer into records for display. Error codes become Chinese texts here, so callers can show
 * an entry without knowing the codes.
 */
#include "services/gui/upload/upload_helpers.h"

#include <QSet>

#include "common/text/text_helpers.h"
#include "common/xml/command_packet.h"

bool isUploadableVideoSuffix(const QString& suffix) {
  // Entries are lower case without a dot: "MP4" matches, ".mp4" does not.
  static const QSet<QString> suffixes = {
      "wmv",  "avi", "dat", "asf", "rm",  "rmvb", "ram", "mpg", "mpeg", "3gp", "mov", "mp4", "m4v",
      "dvix", "dv",  "dat", "mkv", "flv", "vob",  "ram", "qt",  "divx", "cpk", "fli", "flc", "mod"};
  return suffixes.contains(suffix.toLower());
}

QString formatByteSize(uint64_t bytes) {
  constexpr uint64_t K = 1024;
  constexpr uint64_t M = K * K;
  constexpr uint64_t G = M * K;
  if (bytes == 0) return QStringLiteral("0");
  const double value = static_cast<double>(bytes);
  // The unit is chosen before rounding, so 1536 gives "1.50K" but 1048575, one byte short of M,
  // gives "1024.00K".
  if (bytes >= G) return QString("%1G").arg(value / G, 0, 'f', 2);
  if (bytes >= M) return QString("%1M").arg(value / M, 0, 'f', 2);
  if (bytes >= K) return QString("%1K").arg(value / K, 0, 'f', 2);
  return QString("%1B").arg(value, 0, 'f', 2);
}

QString fileTitleFromPath(const QString& path) {
  QString p = path;
  p.replace('\\', '/');
  const int slash = p.lastIndexOf('/');
  const int dot = p.lastIndexOf('.');
  // A dot before the last slash belongs to a folder: "C:\a.b\clip" gives an empty title, while
  // "C:\a\b.c.mp4" gives "b.c".
  if (slash < 0 || dot < 0 || dot < slash) return QString();
  return p.mid(slash + 1, dot - slash - 1);
}

QString folderInUseText() { return QString::fromUtf8("另一个Aro正在上传这个账号的视频"); }

QString uploadErrorText(int code) {
  switch (code) {
    case 104: return QString::fromUtf8("视频简介不合法");
    case 105: return QString::fromUtf8("视频标签不合法");
    case 106: return QString::fromUtf8("视频标题不合法");
    case 113: return QString::fromUtf8("视频文件过大");
    case 140: return QString::fromUtf8("重复添加");
    case 141: return folderInUseText();
    default: return QString();
  }
}

bool readAddReply(const std::string& reply, std::vector<UploadParamEntry>& results) {
  Command_Packet packet;
  if (!Command_Packet::parse_text(reply, packet)) return false;
  auto it = packet.lists.find("videos");
  // An answer without the list still counts as read, so true does not mean that entries were
  // added.
  if (it == packet.lists.end()) return true;
  for (const Command_Packet_Entry& item : it->second.entries) {
    UploadParamEntry entry;
    entry.code = bo::utils::lexical_cast_to_int(item.value("errorcode"));
    entry.id = item.value("id");
    entry.title = item.value("title");
    entry.errorText = uploadErrorText(entry.code);
    // Appends without clearing, so entries already in results stay.
    results.push_back(entry);
  }
  return true;
}
