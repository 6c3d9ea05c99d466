#include "services/gui/editing/add_refusals.h"

#include <QFileInfo>
#include <QStringList>

#include "services/gui/widgets/warning_wnd.h"

const QString kNotAPicture = QStringLiteral("不是bmp、png、jpg格式的图片");
const QString kNotAVideo = QStringLiteral("不是支持的视频格式");
const QString kNotAVideoOrPicture = QStringLiteral("不是支持的视频或图片格式");

namespace {

constexpr int kShownFiles = 4;
constexpr int kShownNameChars = 24;

QString shownName(const QString& file) {
  const QString name = QFileInfo(file).fileName();
  return name.size() <= kShownNameChars ? name : name.left(kShownNameChars - 1) + QChar(0x2026);
}

bool soundFile(const QString& file) {
  static const QStringList kSound = {
      QStringLiteral("mp3"),  QStringLiteral("wav"), QStringLiteral("m4a"), QStringLiteral("aac"),
      QStringLiteral("flac"), QStringLiteral("ogg"), QStringLiteral("wma")};
  return kSound.contains(QFileInfo(file).suffix().toLower());
}

}  // namespace

void AddRefusals::byKind(const QString& file) {
  m_files.append({file, soundFile(file) ? QStringLiteral("no_picture") : QString()});
}

void AddRefusals::byEngine(const QString& file, const QString& reason) {
  // Without a reason the engine says no more than the screen's prompt does.
  m_files.append({file, reasonText(reason).isEmpty() ? QString() : reason});
}

QString AddRefusals::reasonText(const QString& reason) {
  if (reason == QLatin1String("too_small")) return QStringLiteral("图片太小，无法使用");
  if (reason == QLatin1String("too_large")) return QStringLiteral("图片太大，无法打开");
  if (reason == QLatin1String("no_picture")) return QStringLiteral("只有声音，没有画面");
  if (reason == QLatin1String("not_media")) return QStringLiteral("不是视频或图片文件");
  if (reason == QLatin1String("damaged")) return QStringLiteral("文件已损坏，无法读取");
  return QString();
}

bool AddRefusals::hasReasons() const {
  for (const Refused& r : m_files)
    if (!r.reason.isEmpty()) return true;
  return false;
}

QString AddRefusals::text(const QString& kindText) const {
  QStringList lines;
  lines << QStringLiteral("%1个文件添加失败：").arg(m_files.size());
  for (int i = 0; i < m_files.size() && i < kShownFiles; ++i) {
    const Refused& r = m_files[i];
    const QString why = r.reason.isEmpty() ? kindText : reasonText(r.reason);
    lines << QStringLiteral("%1：%2").arg(shownName(r.file), why);
  }
  if (m_files.size() > kShownFiles)
    lines << QStringLiteral("……还有%1个文件").arg(m_files.size() - kShownFiles);
  return lines.join('\n');
}

void AddRefusals::tell(QWidget* parent, int kindPrompt, const QString& kindText) {
  if (m_files.isEmpty()) return;
  const bool reasons = hasReasons();
  const QString notice = text(kindText);
  const int count = this->count();
  m_files.clear();
  if (reasons)
    WarningWnd::showNotice(parent, notice);
  else
    WarningWnd::showTimerPrompt(parent, kindPrompt, count);
}
