#pragma once
// The older first-site upload page: the user's uploading and published
// videos as cards with a filter and counts, buttons to add uploads,
// refresh the site states and open the user's video page, a login prompt
// and a drop target. No host message reaches it; the on* operations are
// for an owner the program does not have. Open-API answers come back from
// the worker pools and reach the cards on the UI thread. UI thread only.

#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <boost/property_tree/ptree_fwd.hpp>

#include "services/gui/upload/upload_helpers.h"
#include "services/gui/upload/vesto_open_api.h"
#include "services/gui/widgets/qbase_client.h"

class QComboBox;
class QLabel;
class QPushButton;
class QVesToVideoContainer;
class QVestoVideoItem;
struct Login_Info;

class UploadVsVideoPanel : public QBaseClient {
  Q_OBJECT
 public:
  // How the site requests leave the page; tests replace them.
  struct Site_Calls {
    std::function<void(const std::string& ids)> stateBatch;  // videosStateBatch
    // The published listing; reply takes its answer on the UI thread.
    std::function<void(const std::string& token,
                       std::function<void(const ARO::oa_videos_by_me& videos)> reply)>
        videosByMe;
    std::function<void(const ARO::video_status_list& list)> checkInfo;
    std::function<std::vector<UploadParamEntry>(QWidget* parent)> addDialog;
    std::function<void(QWidget* parent, const QString& text)> timedWarning;
    std::function<int(UploadVsVideoPanel* panel, const std::wstring& path)> singleForm;
    // The login window's result (1 accepted).
    std::function<int(UploadVsVideoPanel* panel)> login;
    // Shows the uploading count (the navigation bar of whoever opens the
    // page); hooked to notifyUpdateUploadingCount at the first login.
    std::function<void(int count)> showUploadingCount;
  };
  // The state query batches of a list of ids: at most 30 ids each, joined
  // by ",".
  static std::vector<std::string> stateBatches(const std::vector<std::string>& ids);

  // calls: the site's stand-ins; each one left empty uses the real call.
  explicit UploadVsVideoPanel(QWidget* parent = nullptr, Site_Calls calls = {});
  ~UploadVsVideoPanel() override;

  void handleHostMessage(int, void*, void*, void*, void*) override {}

  void onLoginState(const Login_Info& info);
  void onSyncUploadList(const boost::property_tree::ptree& tree);
  void onUpdateUpload(const boost::property_tree::ptree& tree);
  void onUploadFinished(const boost::property_tree::ptree& tree);
  void onPublishedVideos(const ARO::oa_videos_by_me& videos);
  void onStateResults(const ARO::video_status_list& list);
  void onCheckInfo(const ARO::video_status_list& list);
  void applyAddResults(const std::vector<UploadParamEntry>& results);
  // Before an upload: an account of the second site only (user type 1) is
  // asked whether to switch accounts; on yes it is logged out and the login
  // window runs. True when the upload may go on.
  bool checkAccount();

  QVesToVideoContainer* container() const { return m_container; }
  QComboBox* comboBox() const { return m_comboBox; }
  bool loggedIn() const { return m_loggedIn; }
  const std::wstring& pendingFile() const { return m_pendingFile; }

 signals:
  void notifyLoginWnd(int, void*);
  void notifyUpdateUploadingCount(int count);

 public slots:
  void slotLogin();
  void slotClickUpload();
  void slotComoboxIndexChanged(int index);
  void slotRefresh();
  void slotManagerVestoVideo();
  void slotDeleteVideoItem(QVestoVideoItem* item);
  void startStopUploadItem(QVestoVideoItem* item, bool isStop);

 protected:
  void customEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  QVestoVideoItem* makeCard(const std::string& id, const std::string& title);
  void droppedFile(const std::wstring& path);
  // Asks for the published listing of this login.
  void requestPublished(const std::string& token);
  void updateCounts();
  void updateEmptyHint();
  // Runs the login window; its result.
  int runLogin();

  const Site_Calls m_calls;
  QWidget* m_operationItem;
  QPushButton* m_btnRefresh;
  QPushButton* m_btnUpload;
  QPushButton* m_btnMgr;
  QPushButton* m_btnText;
  QComboBox* m_comboBox;
  QWidget* m_itemContainer;
  QVesToVideoContainer* m_container;
  QLabel* m_logo;
  QLabel* m_prompt;
  QPushButton* m_loginButton;
  QPushButton* m_addButton;
  QLabel* m_dropHint;
  std::set<std::string> m_failedIds;
  bool m_loggedIn = false;
  bool m_countHooked = false;
  int m_filter = 0;
  std::wstring m_pendingFile;
  // The current listing: bumped at every login, logout and when the page
  // goes, so that an answer for an earlier one is dropped and a request
  // still queued for one is not sent. Shared with the pool's jobs, which
  // may outlive the page.
  std::shared_ptr<std::atomic<unsigned>> m_listing = std::make_shared<std::atomic<unsigned>>(0);
};
