#pragma once
// The caption part of the navigation bar: the settings menu (settings,
// upgrade, feedback, help, about), the slots that open those dialogs, and
// the signals through which the router's upgrade notices reach the upgrade
// dialogs. Only the navigation bar is built from it.
//
// onUpgradeNotice runs on the notifying thread and only emits signals; they
// reach the bar and the dialogs on the UI thread, queued. Everything else
// runs on the UI thread.

#include <cstdint>
#include <string>

#include <QPixmap>
#include <QRect>
#include <QWidget>

#include "services/gui/widgets/customize_menu.h"

class checkUpgradeWnd;

class QCaptionWnd : public QWidget {
  Q_OBJECT
 public:
  explicit QCaptionWnd(QWidget* parent);
  ~QCaptionWnd() override;

  // Router codes 200 (value: the wide answer text), 201 (a percentage) and
  // 202 (an upgrade event); any thread.
  void onUpgradeNotice(std::intptr_t value, int code);

  // Sets the bar's object name; the navigation bar also reloads the skin.
  virtual void applySkinName(const QString& name);

  CustomizeMenu* settingsMenu() { return &m_menu; }
  QRect menuButtonRect() const { return m_menuButtonRect; }

  // Runs the check dialog with the answer text (empty: the dialog asks for
  // one), wired to the bar's upgrade signals. Nothing while one is open.
  void runCheckUpgrade(const std::wstring& answer);

 signals:
  void notifyLoginWnd(int code, void* info);
  // A new std::wstring owned by the receiver (onCheckUpgradeResult).
  void check_upgrade_result(void* text);
  // A new std::wstring owned by the open check dialog.
  void notify_check_upgrade(std::wstring* text);
  void upgrade_download_progress(int percent);
  void main_frame_foreground();
  void upgrade_query_error(int code);

 public slots:
  void clickBtnMenu();
  void clickSet();
  void clickUpgrade();
  void clickFeedBack();
  void clickHelp();
  void clickAbout();
  void onShowUpgradeDownloadWnd(int level);
  void onCheckUpgradeResult(void* text);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

  // Where the press that may drag the window began (0, 0 when none).
  QPoint m_pressPos;

 private:
  void wireCheckDialog(checkUpgradeWnd* dialog);

  CustomizeMenu m_menu;
  QPixmap m_logo;
  QPixmap m_background;
  QRect m_menuButtonRect;
  bool m_menuButtonHover = false;
};

// The first site's help page (opened by the caption menu and the tray).
void openHelpPage();
