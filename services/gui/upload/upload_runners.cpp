/*
 * Puts the upload screens' message boxes, file dialogs and browser calls behind replaceable
 * functions. Each operation looks up its runner when it is called and uses the Qt or program
 * default if the runner is empty, so a replacement takes effect from the next call. The two file
 * choosers share startFolder() for where to open and rememberFolder() for what to store, so one
 * choice sets the starting place of the next. The two page openers test the address before the
 * opener is consulted, so a replaced opener sees only accepted addresses.
 */
#include "services/gui/upload/upload_runners.h"

#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include "common/log/log_manager.h"
#include "services/gui/core/host_link.h"
#include "services/gui/widgets/warning_wnd.h"

namespace upload_runners {
namespace {

// The runners are function-local statics, made empty on first use, so they can be set from other
// static initialisers whatever the order.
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

// The folder of the last file chosen in a file dialog of the upload
// screens (shared with the editing screens' dialogs).
const wchar_t* const LAST_FOLDER_KEY = L"path_user_file_select";

bool isFolder(const QString& path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

void rememberFolder(const QString& file) {
  // A cancelled dialog gives an empty name, and the folder stored earlier then stays.
  if (file.isEmpty()) return;
  host_link::remember_config(LAST_FOLDER_KEY, QFileInfo(file).absolutePath().toStdWString());
}

}  // namespace

QString startFolder(const QString& folder) {
  const QString home = QDir::homePath();
  const QString home_path = QFileInfo(home).canonicalFilePath();
  // The home folder is where the setting starts out: it tells nothing of
  // where the person keeps videos.
  for (const QString& chosen :
       {folder, QString::fromStdWString(host_link::get_config(LAST_FOLDER_KEY))}) {
    // Canonical paths are compared, so a link to the home folder or a spelling such as "/home/u/."
    // also counts as home, while "/home/u/clips" is accepted. The folder is returned as it was
    // given, not in canonical form.
    if (isFolder(chosen) && QFileInfo(chosen).canonicalFilePath() != home_path) return chosen;
  }
  // Qt may return an empty path or one that does not exist yet, hence the isFolder() test before
  // it is used.
  const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
  if (isFolder(videos)) return videos;
  return home;
}

void setWarningRunner(Warning_Runner runner) { warningRunner() = std::move(runner); }
void setFilesRunner(Files_Runner runner) { filesRunner() = std::move(runner); }
void setFileRunner(File_Runner runner) { fileRunner() = std::move(runner); }
void setUrlOpener(Url_Opener opener) { urlOpener() = std::move(opener); }
void setDialogRunner(Dialog_Runner runner) { dialogRunner() = std::move(runner); }

int runDialog(QDialog* dialog) {
  // 0 equals QDialog::Rejected, so a missing dialog reads as a cancelled one.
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
  // Resolved before the choice of runner, so a replaced runner gets the same starting folder as
  // the real dialog.
  const QString start = startFolder(folder);
  const QStringList files = filesRunner()
                                ? filesRunner()(parent, caption, start, filter)
                                : QFileDialog::getOpenFileNames(parent, caption, start, filter);
  // The first file stands for the whole selection; front() must not be called on the empty list of
  // a cancelled dialog.
  if (!files.isEmpty()) rememberFolder(files.front());
  return files;
}

QString chooseFile(QWidget* parent, const QString& caption, const QString& folder,
                   const QString& filter) {
  const QString start = startFolder(folder);
  const QString file = fileRunner() ? fileRunner()(parent, caption, start, filter)
                                    : QFileDialog::getOpenFileName(parent, caption, start, filter);
  rememberFolder(file);
  return file;
}

bool openSitePage(const std::string& base, const QString& path) {
  const QUrl home(QString::fromStdString(base));
  // Plain joining lets path change the host: with a base that has no closing slash, a path
  // starting with ".x" would lengthen the host name. That is why the host of the joined address is
  // compared with that of base. The test for an empty host is needed as well, since two empty
  // hosts would compare equal.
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
  // There is no base to compare with here, so the scheme and the presence of a host decide.
  if (!url.isValid() || (scheme != "http" && scheme != "https") || url.host().isEmpty()) {
    bo_log(bo::common::LM_WARNING, "upload_runners::openWebAddress: refused %s\n",
           address.toUtf8().constData());
    return false;
  }
  if (urlOpener()) return urlOpener()(url);
  return QDesktopServices::openUrl(url);
}

}  // namespace upload_runners
