#pragma once
// The 70-pixel bar across the top of the main frame: the logo, the feature
// buttons that switch the main frame's client, the upload button with the
// count of running uploads, the material button, the user's head button
// (log in, or log out), the settings button and the window buttons. It
// tells the main frame which client to show with notifyParentSwitchClient
// and shows the login state the router delivers. UI thread only.

#include <optional>
#include <vector>

#include <QRect>

#include "common/user/login_info.h"
#include "services/gui/core/feature_type.h"
#include "services/gui/shell/qcaption_wnd.h"
#include "services/gui/widgets/qcustomize_push_button.h"

class QButtonGroup;
class QLabel;
class QPushButton;
class QTimer;

class QNavigationWnd : public QCaptionWnd {
  Q_OBJECT
 public:
  // The parent is the main frame; the bar asks it to switch clients.
  explicit QNavigationWnd(QWidget* parent);
  ~QNavigationWnd() override;

  void markCurrent(int client);
  int currentClient() const { return m_currentClient; }
  void refreshCurrentButton();
  // Unchecks entry index (0 to 4) of the button list.
  void uncheckButton(int index);
  // Where the visible feature buttons of the left half lie (bar
  // coordinates, which are the main frame's): their clicks are theirs.
  QRect featureStripRect() const;
  // The button of a client number, null when it has none.
  QPushButton* featureButton(int client) const;

  void applySkinName(const QString& name) override;

  // What tests and the main frame read.
  const std::vector<QPushButton*>& buttons() const { return m_buttons; }
  QPushButton* headButton() const { return m_btnLogin; }
  QCustomizePushButton* uploadCounter() const { return m_uploadCount; }
  QPushButton* settingsButton() const { return m_btnSet; }
  QPushButton* minimiseButton() const { return m_btnMin; }
  QPushButton* maximiseButton() const { return m_btnMax; }
  QPushButton* restoreButton() const { return m_btnRestore; }
  QPushButton* closeButton() const { return m_btnClose; }
  // The logged-in user as the last login notice gave it; none when logged
  // out or after a failed login.
  const std::optional<Login_Info>& user() const { return m_user; }

 signals:
  void notifyParentSwitchClient(FeatureType feature, void* data);
  // The pointer's steps on the upload button (the main frame places the
  // floating upload window by them).
  void notifyBtnOperation(CustomizeButtonOperation operation, QPushButton* button);
  void notifyUpdateCSS();

 public slots:
  void clickUpload();
  void clickUserHead();
  void clickLoginout();
  // record: a Login_Info the bar copies at once.
  void responseLoginStatus(void* record);
  void responseBtnOperation(CustomizeButtonOperation operation, QCustomizePushButton* button);
  void update_uploading_count(unsigned int count);
  void update_vesto_uploading_count(int count);
  void link_works_client(bool on);
  void hover_works_client(bool on);
  void link_material_client(bool on);
  void hover_material_client(bool on);
  void response_set();
  void showMinimized();
  void showMaximized();
  void showRestore();
  void closeWidget();
  void onUpdateCSS();
  void responsebuttonReleased(int id);
  void timerCheckPositon();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPushButton* makeClientButton(QWidget* container, const char* name, const char* text, int w,
                                int id, bool checkable);
  QPushButton* makeWindowButton(QWidget* container, const char* name, const char* tip);
  void showUploadCount(int count);
  void placeUploadCount();
  void showHeadText(const QString& text);

  QButtonGroup* m_group;
  QWidget* m_left;
  QWidget* m_right;
  QLabel* m_logo;
  QPushButton* m_btnHomePage;
  QPushButton* m_btnDynamicPhoto;
  QPushButton* m_btnEmbelishVideo;
  QPushButton* m_btnClipConnectVideo;
  QPushButton* m_btnMyWorks;
  QPushButton* m_btnUpload;
  QPushButton* m_btnMaterial;
  std::vector<QPushButton*> m_buttons;
  QCustomizePushButton* m_triangle;
  QCustomizePushButton* m_uploadCount;
  QPushButton* m_btnLogin;
  QPushButton* m_btnSet;
  QPushButton* m_btnMin;
  QPushButton* m_btnRestore;
  QPushButton* m_btnMax;
  QPushButton* m_btnClose;
  CustomizeMenu* m_headMenu = nullptr;
  QPixmap m_headPicture;
  QPixmap m_uploadPicture;
  int m_vestoUploading = 0;
  int m_palloUploading = 0;
  int m_currentClient = FeatureNone;
  QPushButton* m_currentButton = nullptr;
  // A copy: the service rewrites its own record whenever it likes.
  std::optional<Login_Info> m_user;
  QRect m_savedGeometry;
  QTimer* m_maxTimer = nullptr;
};
