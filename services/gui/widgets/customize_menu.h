#pragma once
// The pop-up menu style of every context and tray menu: frameless, white,
// 70 x 26 items with a blue selection. The Windows-only drop-shadow class
// bit has no Linux meaning; the menu keeps QMenu's own event handling.

#include <QMenu>

class CustomizeMenu : public QMenu {
  Q_OBJECT
 public:
  explicit CustomizeMenu(QWidget* parent = nullptr);
  CustomizeMenu(const QString& title, QWidget* parent = nullptr);

  // The menu's own style sheet, before the skin paths are filled in.
  static QString menuStyleSheet();

 private:
  void setUp();
};
