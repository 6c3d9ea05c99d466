// Command links: "aro://" texts from the start-up command, a second start of
// the program and the home page's scripts, all carried out on the UI
// thread by the main frame.
//
//   "aro://|interface|gopage|https://example.org/page|"   the desktop's browser
//   "aro://|editvideo|explorer|files|systemmenu|/home/u/a.mp4|"
//   "aro://|exit|"

#include <sys/stat.h>

#include <cctype>

#include <QDesktopServices>
#include <QUrl>

#include "common/log/log_manager.h"
#include "common/text/text_helpers.h"
#include "services/gui/main/mainframe/mainframe.h"
#include "services/gui/core/app_folders.h"
#include "services/gui/shell/qnavigation_wnd.h"

namespace {

// Picture files go to the photo slide-show, anything else to embellishing.
bool isPictureFileName(const std::string& path) {
  std::string extension = AppFolders::extension_of(path);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == "bmp" || extension == "png" || extension == "jpg" || extension == "jpeg";
}

bool isRegularFile(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A link from outside (a page script, another process) opens only web
// pages: http or https with a host, never a file or another scheme.
void openPage(const std::string& address) {
  const QUrl url(QString::fromUtf8(address.data(), static_cast<int>(address.size())),
                 QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != "http" && scheme != "https") || url.host().isEmpty()) {
    bo_log(bo::common::LM_INFO, "MainFrame::execLinkCommand: not a web page, ignored: %s\n",
           address.c_str());
    return;
  }
  QDesktopServices::openUrl(url);
}

}  // namespace

int MainFrame::execLinkCommand(const std::string& text) {
  on_foreground();
  if (text.empty()) return 0;
  // Fields are the runs of characters other than "|"; empty ones vanish.
  std::vector<std::string> fields;
  bo::utils::split(text, &fields, "|");
  if (fields.size() < 2 || fields[0].find("aro://") == std::string::npos) return 0;
  fields.erase(fields.begin());
  const std::string& word = fields[0];
  if (word == "interface") {
    if (fields.size() >= 3 && fields[1] == "gopage") openPage(fields[2]);
  } else if (word == "editvideo") {
    openFileCommand(fields);
  } else if (word == "exit") {
    closeMainFrame();
  }
  return 0;
}

bool MainFrame::openFileCommand(const std::vector<std::string>& fields) {
  if (fields.size() < 5) return false;
  if (isHidden()) show();
  if (isMinimized()) {
    m_navigation->showRestore();
    showNormal();
  }
  const std::string& path = fields[4];
  if (!isRegularFile(path)) {
    bo_log(bo::common::LM_INFO, "MainFrame::openFileCommand: no such file: %s\n", path.c_str());
    return false;
  }
  const FeatureType feature = isPictureFileName(path) ? FeaturePhotoMv : FeatureEmbellish;
  responseFeatureTypeChanged(feature, nullptr);
  m_mainClient->addFiles(
      QStringList{QString::fromUtf8(path.data(), static_cast<int>(path.size()))});
  return true;
}

bool MainFrame::onCopyData(const std::string& text) {
  bo_log(bo::common::LM_INFO, "AroMainWnd::OnCopyData: %s\n", text.c_str());
  execLinkCommand(text);
  return false;
}
