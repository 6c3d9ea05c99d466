#pragma once
// Stand-in for the navigation bar until it is built: the bar's object name,
// the logo and the window buttons (minimise, close), and the interface the
// main frame uses.

#include <cstdint>

#include <QRect>
#include <QWidget>

#include "services/gui/main/mainframe/feature_type.h"

class QLabel;
class QPushButton;

class QNavigationWnd : public QWidget {
  Q_OBJECT
 public:
  // The parent is the main frame; the bar asks it to switch clients.
  explicit QNavigationWnd(QWidget* parent);

  void markCurrent(int client) { m_current = client; }
  int currentClient() const { return m_current; }
  void refreshCurrentButton() {}
  void uncheckButton(int) {}
  // The area of the feature buttons, which take the mouse themselves.
  QRect featureStripRect() const { return QRect(); }
  // Upgrade notices of the caption bar (codes 200 to 202).
  void onUpgradeNotice(std::intptr_t value, int code);

 signals:
  void notifyParentSwitchClient(FeatureType feature, void* data);
  void main_frame_foreground();
  void notifyUpdateCSS();

 public slots:
  void responseLoginStatus(void*) {}
  void update_uploading_count(unsigned int) {}
  void responsebuttonReleased(int id);
  void clickUpload();
  void minimiseWindow();
  void closeWidget();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QLabel* m_logo;
  QPushButton* m_btnMin;
  QPushButton* m_btnClose;
  int m_current = 0;
};
