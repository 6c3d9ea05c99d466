/*
 * Both constructors go through setUp, which gives the menu its window flags, white background and
 * style sheet.
 */
#include "services/gui/widgets/customize_menu.h"

#include "services/gui/widgets/skin_paths.h"

CustomizeMenu::CustomizeMenu(QWidget* parent) : QMenu(parent) { setUp(); }

CustomizeMenu::CustomizeMenu(const QString& title, QWidget* parent) : QMenu(title, parent) {
  setUp();
}

QString CustomizeMenu::menuStyleSheet() {
  return QString::fromLatin1(
      "QMenu::item { width:70px; height:26px; border-radius: 2px; padding:0px 0px 0px 30px; color: "
      "#686868; } \t\t\t\t\t\t QMenu::item:selected:enabled { background-color: #2e6fbc; color: "
      "#ffffff; } \t\t\t\t\t\t QMenu::item:selected:!enabled{ border-image: "
      "url(res/setting/menu_item_down.png); } \t\t\t\t\t\t QMenu::icon { padding:0px 18px 0px 0px; "
      "}\t\t\t\t\t\t QMenu::separator{ height:1px; background:lightgray; margin:0px;}");
}

void CustomizeMenu::setUp() {
  // This replaces the flags QMenu set, so Popup has to be named again for the menu to stay a
  // pop-up.
  setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
  setObjectName("CustomMenu");
  setWindowTitle("CustomMenu");
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
  // Makes Qt fill the menu with the palette's Window colour set above.
  setAutoFillBackground(true);
  setStyleSheet(skinSheet(menuStyleSheet()));
}
