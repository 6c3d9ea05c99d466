#include "services/gui/widgets/program_font.h"

#include <QApplication>
#include <QFontDatabase>

QFont programFont() {
  static const QString family = [] {
    const QStringList chinese = QFontDatabase().families(QFontDatabase::SimplifiedChinese);
    for (const QString& f : chinese)
      if (!f.contains(QLatin1String("Mono"), Qt::CaseInsensitive)) return f;
    return chinese.isEmpty() ? QString() : chinese.first();
  }();
  QFont font = QApplication::font();
  if (!family.isEmpty()) font.setFamily(family);
  font.setPixelSize(12);
  return font;
}

void applyProgramFont() {
  const QFont font = programFont();
  QApplication::setFont(font);
  // The Chinese desktop fonts some labels name are not on this machine;
  // without a substitute they come out in whatever serif font is there.
  for (const char* name : {"SimSun", "宋体", "Microsoft YaHei", "微软雅黑"})
    QFont::insertSubstitution(QString::fromUtf8(name), font.family());
}
