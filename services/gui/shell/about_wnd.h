#pragma once
// The modal "about" box of the caption menu and the tray: the slogan, the
// version, the product's public contact channels as links and a rights line.
// It asks no service for anything. UI thread only.
//
//   aboutAroWnd::run(mainFrame);   // nothing while one is open

#include "services/gui/widgets/qbase_dialog_ui.h"

class CustomizeLeftBackground;
class QLabel;

// True while an about box exists.
extern bool g_aboutWndOpen;

// The version every dialog of the shell shows.
inline constexpr char kAroVersionText[] = "2.0.1.1200";

class aboutAroWnd : public QBaseDialogUI {
  Q_OBJECT
 public:
  explicit aboutAroWnd(QWidget* parent);
  ~aboutAroWnd() override;

  // Restores the parent window and builds, runs and destroys the box,
  // unless one is open.
  static void run(QWidget* parent);

  QLabel* slogan;
  QLabel* version;
  QLabel* captions;
  QLabel* microblogLink;
  QLabel* userGroups;
  QLabel* mailLink;
  QLabel* forumLink;
  QLabel* rights;
  CustomizeLeftBackground* background;
};
