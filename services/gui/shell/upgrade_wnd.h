#pragma once
// The two upgrade dialogs. checkUpgradeWnd asks the basic service whether a
// newer version exists (or shows an answer the service pushed) and lets the
// user start, postpone or refuse the upgrade; upgradeDownloadWnd starts the
// package download and shows its progress. The basic service does the
// querying, downloading and installing; these only send
// "service-name.basic.upgrade-command" and show what comes back.
//
// Refusing a forced upgrade (closing the check dialog at level 1, or
// cancelling the download below level 3) ends the program the orderly way:
// configuration saved, loaders joined, then the event loop ends (773 for
// the refused forced upgrade). UI thread only.

#include <string>

#include "services/gui/widgets/qbase_dialog.h"
#include "services/gui/widgets/qbase_dialog_ui.h"

class CustomizeLeftBackground;
class QCustomizePushButton;
class QLabel;
class QMovie;
class QProgressBar;

// True while a check dialog exists.
extern bool g_checkUpgradeWndOpen;

// The exit code of the event loop when a forced upgrade is refused.
inline constexpr int kRefusedUpgradeExitCode = 773;

// Replaces every occurrence of pattern in text, left to right, searching on
// after each inserted copy; the number of replacements. An empty pattern
// replaces nothing.
int replaceAll(std::string& text, const std::string& pattern, const std::string& replacement);

class checkUpgradeWnd : public QBaseDialogUI {
  Q_OBJECT
 public:
  // An answer is shown at once; with an empty one the dialog waits for
  // ask().
  checkUpgradeWnd(QWidget* parent, const std::wstring& answer);
  ~checkUpgradeWnd() override;

  // Sends the query when the dialog was opened without an answer. The
  // service may fail it at once on its own thread: call this only once the
  // dialog's slots are connected, or the failure reaches nobody.
  void ask();

  // Shows an answer ("style", "version", "size", "desc", "level"); nothing
  // for an empty text or one that is not JSON.
  void showAnswer(const std::wstring& answer);
  int level() const { return m_level; }

  QLabel* iconLabel() const { return m_icon; }
  QLabel* textLabel() const { return m_text; }
  QLabel* versionLabel() const { return m_version; }
  QCustomizePushButton* upgradeButton() const { return m_btnUpgrade; }
  QCustomizePushButton* laterButton() const { return m_btnLater; }
  QCustomizePushButton* pauseButton() const { return m_btnPause; }
  QCustomizePushButton* quitProjectButton() const { return m_btnQuitProject; }

 signals:
  void showUpgradeDownloadWnd(int level);

 public slots:
  // Takes ownership of text.
  void on_check_result(std::wstring* text);
  void recv_query_error(int code);
  void clickUpgrade();
  void clickCancel();
  void click_pause_upgrade();
  void click_quit_project();
  void clickClose() override;

 private:
  void centreIcon(int y);

  QLabel* m_icon;
  QLabel* m_spare1;
  QLabel* m_version;
  QLabel* m_spare2;
  QLabel* m_text;
  CustomizeLeftBackground* m_background;
  QCustomizePushButton* m_btnUpgrade;
  QCustomizePushButton* m_btnLater;
  QCustomizePushButton* m_btnPause;
  QCustomizePushButton* m_btnQuitProject;
  QMovie* m_movie;
  int m_level = 5;
  bool m_waitsForAnswer = false;
};

class upgradeDownloadWnd : public QBaseDialog {
  Q_OBJECT
 public:
  upgradeDownloadWnd(QWidget* parent, int level);
  ~upgradeDownloadWnd() override;

  // Sends the download-and-install command; as with checkUpgradeWnd::ask,
  // only once on_progress is connected.
  void start();

  QProgressBar* progressBar() const { return m_progress; }
  QLabel* textLabel() const { return m_text; }
  int level() const { return m_level; }

 public slots:
  void clickCancel();
  // A negative value is a failed download: error box, dialog accepted.
  void on_progress(int percent);

 private:
  QLabel* m_text;
  QProgressBar* m_progress;
  CustomizeLeftBackground* m_background;
  QCustomizePushButton* m_btnClose;
  QMovie* m_movie;
  QLabel* m_movieLabel;
  int m_level;
};
