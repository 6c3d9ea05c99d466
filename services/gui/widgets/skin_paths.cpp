#include "services/gui/widgets/skin_paths.h"

#include <mutex>

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include "common/fs/module_path.h"
#include "common/log/log_manager.h"

namespace {

QString& rootOverride() {
  static QString root;
  return root;
}

bool isPicture(const QString& path) {
  return path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive) ||
         path.endsWith(QLatin1String(".gif"), Qt::CaseInsensitive) ||
         path.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive);
}

// A picture the program names but does not have would leave its control
// blank: the log says so, once per picture. Existing pictures are
// remembered, so painting does not ask the file system again and again.
void checkPicture(const QString& relative, const QString& full) {
  static std::mutex lock;
  static QHash<QString, bool> known;
  std::lock_guard<std::mutex> guard(lock);
  auto it = known.constFind(full);
  if (it != known.constEnd()) return;
  const bool exists = QFileInfo::exists(full);
  known.insert(full, exists);
  if (!exists)
    bo_log(bo::common::LM_INFO, "skinFile: missing picture %s\n", relative.toUtf8().constData());
}

}  // namespace

QString skinRoot() {
  if (!rootOverride().isEmpty()) return rootOverride();
  QString folder = QString::fromStdString(bo::utils::module_folder());
  while (folder.size() > 1 && folder.endsWith('/')) folder.chop(1);
  return folder;
}

void setSkinRoot(const QString& folder) {
  QString root = folder;
  while (root.size() > 1 && root.endsWith('/')) root.chop(1);
  rootOverride() = root;
}

QString skinFile(const QString& relative) {
  if (relative.isEmpty() || relative.startsWith('/') || relative.startsWith(':')) return relative;
  QString path = relative;
  while (path.startsWith("./")) path.remove(0, 2);
  const QString full = skinRoot() + '/' + path;
  if (isPicture(path)) checkPicture(path, full);
  return full;
}

QString skinSheet(const QString& sheet) {
  // url(res/...), url(./skin/...) and the same with quotes; absolute paths
  // and resource paths (":/...") stay as they are.
  static const QRegularExpression relativeUrl(
      QString::fromLatin1(R"re(url\(\s*(["']?)(?:\./)*((?:res|skin)/[^)"']*)\1\s*\))re"));
  QString out;
  out.reserve(sheet.size());
  int last = 0;
  auto it = relativeUrl.globalMatch(sheet);
  while (it.hasNext()) {
    const QRegularExpressionMatch m = it.next();
    out += sheet.midRef(last, m.capturedStart() - last);
    out += QStringLiteral("url(") + skinFile(m.captured(2)) + ')';
    last = m.capturedEnd();
  }
  out += sheet.midRef(last);
  return out;
}
