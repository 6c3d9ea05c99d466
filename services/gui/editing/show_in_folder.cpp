/*
 * Asks the desktop's file manager over D-Bus to show a file, and opens the file's folder when that
 * fails.
 */
#include "services/gui/editing/show_in_folder.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include "common/log/log_manager.h"

namespace {
constexpr int kDbusTimeoutMs = 2000;
}

bool showInFolder(const QString& path) {
  bo_log(bo::common::LM_INFO, "open local folder: %s\n", path.toUtf8().constData());
  if (path.isEmpty()) return false;
  const QString url = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (bus.isConnected()) {
    // The argument is a list of URLs, so a space in the path travels as "%20". The second
    // argument, a startup id, is left empty.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{url} << QString();
    // Blocks the calling thread for up to two seconds; an error reply or a timeout falls through
    // to opening the folder.
    const QDBusMessage reply = bus.call(call, QDBus::Block, kDbusTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage) return true;
  }
  return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}
