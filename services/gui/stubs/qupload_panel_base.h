#pragma once
// Stand-in for the site pages' base and the two site pages until the upload
// screens build them: the operations the works manager calls on a page,
// and the base's reaction to a login state. The stand-in pages only note
// what reached them (the tests read it), and note host messages in the
// stand-in trace under the works manager's name.

#include <QStringList>
#include <QWidget>

#include <mutex>
#include <string>
#include <vector>

struct Login_Info;

// What a page keeps of the user record: copied on the router's thread
// while the broadcast is handled, never read from the record later.
struct LoginSnapshot {
  int login_state = 0;
  std::string user_name;
  std::string access_token;
  int is_share = 0;
  int is_verified = 0;
};

class QUploadPanelBase : public QWidget {
  Q_OBJECT
 public:
  explicit QUploadPanelBase(QWidget* parent = nullptr);

  virtual void createTables() {}
  // A host message for the page; router's thread. Code 0 (login state)
  // keeps a snapshot of the record and posts the login reaction.
  virtual void handleMessage(int code, void* buffer, void* name, void* payload, bool* handled);
  virtual void deleteSelected() {}
  virtual void chooseFiles() {}
  virtual bool uploadLocalFile(const std::wstring& path);
  virtual void uploadDroppedFiles(const QStringList& files);
  virtual void uploadFileList(const QStringList& files);
  virtual void selectPage(int code);
  virtual void setLoginInfo(const LoginSnapshot& info);
  virtual void clearTables();
  virtual void clearUploadedTable() {}
  virtual bool handleCommand(int code);
  virtual void gotoPage(int) {}

  LoginSnapshot loginSnapshot() const;
  // What reached the stand-in page, as "operation:argument" texts.
  std::vector<std::string> calls() const;
  void clearCalls();

 protected:
  void note(const std::string& call);

 private:
  mutable std::mutex m_lock;
  LoginSnapshot m_login;
  std::vector<std::string> m_calls;
};

// The first site's page.
class QUploadVesToPanel : public QUploadPanelBase {
  Q_OBJECT
 public:
  using QUploadPanelBase::QUploadPanelBase;
  void handleMessage(int code, void* buffer, void* name, void* payload, bool* handled) override;
};

// The second site's page.
class QUploadPaLloPanel : public QUploadPanelBase {
  Q_OBJECT
 public:
  using QUploadPanelBase::QUploadPanelBase;
  void handleMessage(int code, void* buffer, void* name, void* payload, bool* handled) override;
};
