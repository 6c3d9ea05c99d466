#pragma once
// What the upload screens show outside their own widgets: the modal warning
// box, the file dialogs and pages opened in the desktop's browser. Each goes
// through a runner that tests replace, so no test ever waits on a modal
// loop:
//
//   upload_runners::setWarningRunner([&](QWidget*, const QString& t, bool) {
//     shown << t;
//     return 1;
//   });
//
// An empty runner puts the program's own back. UI thread only.

#include <functional>

#include <QString>
#include <QStringList>

class QDialog;
class QUrl;
class QWidget;

namespace upload_runners {

// A warning box over parent with OK (and Cancel when twoButtons); the
// box's result, 1 for OK.
using Warning_Runner = std::function<int(QWidget* parent, const QString& text, bool twoButtons)>;
// The files the user chose (none when cancelled).
using Files_Runner = std::function<QStringList(QWidget* parent, const QString& caption,
                                               const QString& folder, const QString& filter)>;
// The file the user chose (empty when cancelled).
using File_Runner = std::function<QString(QWidget* parent, const QString& caption,
                                          const QString& folder, const QString& filter)>;
// Opens an address in the desktop's browser; false when it could not.
using Url_Opener = std::function<bool(const QUrl& url)>;
// Runs a modal dialog; its result (QDialog::exec by default).
using Dialog_Runner = std::function<int(QDialog* dialog)>;

void setWarningRunner(Warning_Runner runner);
void setFilesRunner(Files_Runner runner);
void setFileRunner(File_Runner runner);
void setUrlOpener(Url_Opener opener);
void setDialogRunner(Dialog_Runner runner);

int askWarning(QWidget* parent, const QString& text, bool twoButtons = false);
// The file dialogs open in folder; when it is empty, not an existing folder
// or the home folder, in the folder of the last file chosen (the same
// rule), else the person's videos folder, else the home folder (never the
// program's own). The chosen file's folder is remembered for the next one.
QStringList chooseFiles(QWidget* parent, const QString& caption, const QString& folder,
                        const QString& filter);
QString chooseFile(QWidget* parent, const QString& caption, const QString& folder,
                   const QString& filter);

int runDialog(QDialog* dialog);

// Where a file dialog opens that is given folder (see chooseFiles).
QString startFolder(const QString& folder);

// Opens base + path in the browser, where base is one of the sites' page
// bases from the deployment settings; only http and https addresses of
// that base's host are opened (false otherwise, and nothing opens).
bool openSitePage(const std::string& base, const QString& path);
// Opens a full http or https address (a video's page) in the browser;
// false, and nothing opens, for any other address.
bool openWebAddress(const QString& address);

}  // namespace upload_runners
