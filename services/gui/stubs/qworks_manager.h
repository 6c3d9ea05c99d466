#pragma once
// Stand-in for the works manager until it is built.

#include <QStringList>

#include "services/gui/widgets/qbase_client.h"

class QWorksManager : public QBaseClient {
  Q_OBJECT
 public:
  explicit QWorksManager(QWidget* parent = nullptr) : QBaseClient(parent) {}

  // 6 upload side, 7 local works side.
  void showPage(int page) { m_page = page; }
  int page() const { return m_page; }
  // site: 1 first site, 0 second site.
  void requestUpload(const QStringList& files, int site) {
    m_uploadFiles = files;
    m_uploadSite = site;
  }
  void addFilesToUploadPage(const QStringList& files) { m_uploadFiles = files; }
  const QStringList& uploadFiles() const { return m_uploadFiles; }

  void handleHostMessage(int code, void* w1, void* reply, void* w2, void* w3) override;

 private:
  int m_page = 0;
  int m_uploadSite = -1;
  QStringList m_uploadFiles;
};
