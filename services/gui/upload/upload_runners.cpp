#include "services/gui/upload/upload_runners.h"

#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QUrl>

#include "common/log/log_manager.h"
#include "services/gui/widgets/warning_wnd.h"

namespace upload_runners {
namespace {

Warning_Runner& warningRunner() {
  static Warning_Runner runner;
  return runner;
}

Files_Runner& filesRunner() {
  static Files_Runner runner;
  return runner;
}

File_Runner& fileRunner() {
  static File_Runner runner;
  return runner;
}

Url_Opener& urlOpener() {
  static Url_Opener opener;
  return opener;
}

Dialog_Runner& dialogRunner() {
  static Dialog_Runner runner;
  return runner;
}

}  // namespace

void setWarningRunner(Warning_Runner runner) { warningRunner() = std::move(runner); }
void setFilesRunner(Files_Runner runner) { filesRunner() = std::move(runner); }
void setFileRunner(File_Runner runner) { fileRunner() = std::move(runner); }
void setUrlOpener(Url_Opener opener) { urlOpener() = std::move(opener); }
void setDialogRunner(Dialog_Runner runner) { dialogRunner() = std::move(runner); }

int runDialog(QDialog* dialog) {
  if (!dialog) return 0;
  if (dialogRunner()) return dialogRunner()(dialog);
  return dialog->exec();
}

int askWarning(QWidget* parent, const QString& text, bool twoButtons) {
  if (warningRunner()) return warningRunner()(parent, text, twoButtons);
  return WarningWnd::askWarning(parent, text, twoButtons, false, QString());
}

QStringList chooseFiles(QWidget* parent, const QString& caption, const QString& folder,
                        const QString& filter) {
  if (filesRunner()) return filesRunner()(parent, caption, folder, filter);
  return QFileDialog::getOpenFileNames(parent, caption, folder, filter);
}

QString chooseFile(QWidget* parent, const QString& caption, const QString& folder,
                   const QString& filter) {
  if (fileRunner()) return fileRunner()(parent, caption, folder, filter);
  return QFileDialog::getOpenFileName(parent, caption, folder, filter);
}

bool openSitePage(const std::string& base, const QString& path) {
  const QUrl home(QString::fromStdString(base));
  const QUrl url(QString::fromStdString(base) + path);
  const QString scheme = url.scheme().toLower();
  const bool web = scheme == "http" || scheme == "https";
  if (!url.isValid() || !web || url.host().isEmpty() ||
      url.host().compare(home.host(), Qt::CaseInsensitive) != 0) {
    bo_log(bo::common::LM_WARNING, "upload_runners::openSitePage: refused %s\n",
           url.toString().toUtf8().constData());
    return false;
  }
  if (urlOpener()) return urlOpener()(url);
  return QDesktopServices::openUrl(url);
}

bool openWebAddress(const QString& address) {
  const QUrl url(address);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != "http" && scheme != "https") || url.host().isEmpty()) {
    bo_log(bo::common::LM_WARNING, "upload_runners::openWebAddress: refused %s\n",
           address.toUtf8().constData());
    return false;
  }
  if (urlOpener()) return urlOpener()(url);
  return QDesktopServices::openUrl(url);
}

}  // namespace upload_runners
