#include "services/gui/widgets/skin_paths.h"

#include <QRegularExpression>

#include "common/fs/module_path.h"

namespace {

QString& rootOverride() {
  static QString root;
  return root;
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
  return skinRoot() + '/' + path;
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
