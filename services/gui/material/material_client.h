#pragma once
// The material centre: the page of the main window on which the user
// browses the effect catalogue one type at a time, by category and page,
// and downloads materials. Four parts from top to bottom: the main category
// bar, the sub-category bar, the grid of tiles and the page-number bar.
//
// The data centre's results arrive as loaded events on the UI thread; the
// login state arrives from the main frame's router on the notifying thread
// and is copied and posted to the UI thread before anything uses it.

#include <deque>
#include <mutex>
#include <string>

#include <QPointer>

#include "services/gui/core/feature_type.h"
#include "services/gui/widgets/qbase_client.h"

class MaterialMainCategory;
class MaterialPage;
class MaterialPanel;
class MaterialSubCategory;

namespace WarningWnd {
class QTimerWarningWnd;
}

class MaterialClient : public QBaseClient {
  Q_OBJECT
 public:
  explicit MaterialClient(QWidget* parent = nullptr);
  ~MaterialClient() override;

  // The feature shown before the material centre, for its back button.
  void set_back_feature(int feature);
  int back_feature() const;
  void select_category(int type, const std::wstring& sub_id);

  // Router's thread: only code 0 (the login state) is taken.
  void handleHostMessage(int code, void* w1, void* reply, void* w2, void* w3) override;

  int currentType() const { return m_type; }
  bool hasSubCategories() const { return m_hasSubCategories; }
  const std::wstring& currentSubId() const { return m_subId; }
  const std::wstring& currentSubName() const { return m_subName; }
  // The uuid of the material whose download waits for a login.
  const std::wstring& pendingUuid() const { return m_pendingUuid; }
  MaterialMainCategory* mainCategory() const { return m_main; }
  MaterialSubCategory* subCategory() const { return m_sub; }
  MaterialPanel* panel() const { return m_panel; }
  MaterialPage* pageBar() const { return m_page; }
  // The warning about a failed download while it is shown.
  WarningWnd::QTimerWarningWnd* downloadWarning() const;

 signals:
  void notify_open_login_wnd();
  void notify_back_edit_feature(FeatureType feature, void* data);
  void notify_login_info(int state, void* info);

 public slots:
  void recv_select_main_category(int type, std::wstring sub_id);
  void recv_select_sub_category(std::wstring id, std::wstring name);
  void open_login_wnd(QWidget* tile);
  void recv_login_info(int state, void* info);

 protected:
  void customEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private slots:
  void deliverLoginState();

 private:
  void warnDownloadFailed();

  MaterialMainCategory* m_main;
  MaterialSubCategory* m_sub;
  MaterialPanel* m_panel;
  MaterialPage* m_page;
  int m_type = 0;
  bool m_hasSubCategories = false;
  std::wstring m_subId;
  std::wstring m_subName;
  std::wstring m_pendingUuid;
  int m_pendingType = 0;
  QPointer<WarningWnd::QTimerWarningWnd> m_warning;
  // Login states from the router's thread, in order, until the UI thread
  // takes them.
  std::mutex m_loginLock;
  std::deque<int> m_loginStates;
};
