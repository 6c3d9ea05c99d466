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

void applyProgramFont() { QApplication::setFont(programFont()); }
