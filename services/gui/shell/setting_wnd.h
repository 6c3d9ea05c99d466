#pragma once
// The modal settings dialog of the caption menu. Three tabs: basic settings
// (start with the system; what closing the main window does), hot keys (a
// picture) and save folders (each with a button that opens it in the file
// manager). Only "保存" changes anything: it stores "autorun" and
// "close_for_exit" with the basic service and asks it to save its file.
// Without a tray the tray choice is disabled and the page says why; the
// stored "close_for_exit" then stays as it was.
//
//   settingWnd::run(mainFrame);   // nothing while one is open
//
// UI thread only.

#include <QString>
#include <QWidget>

#include "services/gui/widgets/qbase_dialog_ui.h"

class QButtonGroup;
class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;

// True while a settings dialog exists.
extern bool g_settingWndOpen;

class BasicPage : public QWidget {
  Q_OBJECT
 public:
  explicit BasicPage(QWidget* parent);

  QCheckBox* autorunBox;
  QRadioButton* trayRadio;
  QRadioButton* exitRadio;
  QButtonGroup* radioGroup;
  QLabel* startupLabel;
  QLabel* closeLabel;
  // Shown only without a tray: why the tray choice cannot be made.
  QLabel* noTrayLabel;
  // The desktop offers a tray, so the window can be hidden to it.
  bool trayOffered;

 public slots:
  void click_radio(int id);
};

class HotKeyPage : public QWidget {
 public:
  explicit HotKeyPage(QWidget* parent);

  QLabel* picture;
  // What Esc does on this desktop: with a tray the window hides into it,
  // without one it is minimised.
  QLabel* escAction;
};

class PathPage : public QWidget {
  Q_OBJECT
 public:
  explicit PathPage(QWidget* parent);

  struct Row {
    QLabel* kind = nullptr;
    QLabel* folder = nullptr;
    QPushButton* button = nullptr;
    QString folderText;  // whole, as read when the dialog opened
  };
  // Photo slide-show, embellished, cut-and-join and joined videos.
  Row rows[4];

  // Opens an existing local folder in the desktop's file manager; false
  // (and a log line) for anything else.
  static bool openFolder(const QString& folder);
  // Fits each folder's text to its label.
  void elideFolders();

 public slots:
  void set_path_mv();
  void set_path_embelish();
  void set_path_clip();
  void set_path_join();

 protected:
  void resizeEvent(QResizeEvent* event) override;
};

class settingWnd : public QBaseDialogUI {
  Q_OBJECT
 public:
  explicit settingWnd(QWidget* parent);
  ~settingWnd() override;

  // Builds, runs and destroys the dialog unless one is open.
  static void run(QWidget* parent);

  QWidget bodyWidget;
  QWidget pageZone;
  QWidget bottomBar;
  BasicPage basicPage;
  HotKeyPage hotKeyPage;
  PathPage pathPage;
  QButtonGroup* tabGroup;
  QPushButton* basicTab;
  QPushButton* hotKeyTab;
  QPushButton* pathTab;
  QLabel* tabMarker;
  QPushButton* cancelButton;
  QPushButton* okButton;

 public slots:
  void clickBasicTab();
  void clickHotKeyTab();
  void clickPathTab();
  void clickOK();
  void clickCancel();
  void hover_basic_tab(bool is_hovered);
  void hover_hotkey_tab(bool is_hovered);
  void hover_path_tab(bool is_hovered);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void showPage(QWidget* page, QPushButton* tab);
};
