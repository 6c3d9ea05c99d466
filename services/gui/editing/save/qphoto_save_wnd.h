#pragma once
// The single-file save dialog: the user names the work of the current
// editing screen and picks its folder and format; the dialog starts the
// encode, follows it in a progress window, records the finished file as a
// works row and closes. The play window opens it modally for GuiCmd 2:
//
//   QPhotoSaveWnd dialog(mainFrame, feature, request->default_name);
//   dialog.setSaveParam(request);
//   dialog.setTotalLength(total);
//   connect(playWindow, &QPlayWndContainer::notifySaveProgress, &dialog,
//           &QPhotoSaveWnd::responseSaveProgress);
//   connect(playWindow, &QPlayWndContainer::notifySaveFailed, &dialog,
//           &QPhotoSaveWnd::responseSaveFailed);
//   if (dialog.exec() == 1) ... dialog.saveFolder(), saveName(), saveFormat(), saveUuid()
//
// The works row is written only when the engine reports the encode
// finished (-2), with the file's final size; a failed or cancelled encode
// writes no row and leaves no unfinished file. UI thread only.

#include <mutex>
#include <string>

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include "services/gui/editing/qplay_wnd_container.h"
#include "services/gui/editing/save_params.h"
#include "services/gui/widgets/bubble_warning_widget.h"
#include "services/gui/widgets/customize_line_edit.h"
#include "services/gui/widgets/qbase_dialog_ui.h"
#include "services/gui/widgets/qcustomize_label.h"
#include "services/gui/widgets/qcustomize_push_button.h"
#include "services/gui/widgets/qprogress_wnd.h"
#include "services/gui/works/db/works_info.h"

class QPhotoSaveWnd : public QBaseDialogUI {
  Q_OBJECT
 public:
  QPhotoSaveWnd(QWidget* parent, int feature, const QString& proposedName);
  ~QPhotoSaveWnd() override;

  void setSaveParam(SaveVideoParam* request) { m_request = request; }
  void setTotalLength(qint64 total) { m_totalLength = total; }

  QString saveFolder() const { return m_folder; }
  QString saveName() const { return m_nameEdit->text().trimmed(); }
  QString saveFormat() const { return m_formatBox->currentText(); }
  QString saveUuid() const { return m_uuid; }
  // The saved file's full path, made by the save button.
  QString savedPath() const { return QString::fromStdWString(m_fullPath); }

  // Writes one works row under this dialog's lock; true when written.
  bool insertWorksRecord(const std::string& table, const WorksInfo* record);

  CustomizeLineEdit* nameEdit() const { return m_nameEdit; }
  CustomizeLineEdit* folderEdit() const { return m_folderEdit; }
  QComboBox* formatBox() const { return m_formatBox; }
  QPushButton* saveButton() const { return m_btnOK; }
  QPushButton* cancelButton() const { return m_btnCancel; }
  BubbleWarningWidget* bubble() const { return m_bubble; }
  // The progress window while the encode runs, else null.
  QProgressWnd* progressWindow() const { return m_progress; }
  // Whether the last finished encode got its works row.
  bool rowWritten() const { return m_rowWritten; }

 signals:
  void notifyProgressBarPostion(int value);
  void notifyPlayWndOperation(saveWndOpeartion operation, void* data);

 public slots:
  void browserSavePath();
  void clickSave();
  void workTheadFinished();
  void responseSaveProgress(qint64 pos);
  // The engine ended the encode with an error.
  void responseSaveFailed(int error);
  void produceProgressOperation(progressOperation operation, void* data);
  void edit_name_changed(const QString& text);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void initForm();
  void showBubble(QWidget* field, const QString& text);

  SaveVideoParam* m_request = nullptr;
  QString m_folder;
  qint64 m_totalLength = 0;
  QLabel* m_line;
  QCustomizeLabel* m_nameCaption;
  QCustomizeLabel* m_folderCaption;
  QCustomizeLabel* m_formatCaption;
  CustomizeLineEdit* m_nameEdit;
  CustomizeLineEdit* m_folderEdit;
  QComboBox* m_formatBox;
  QCustomizePushButton* m_btnFolder;
  QPushButton* m_btnOK;
  QPushButton* m_btnCancel;
  QWidget* m_buttonBar;
  BubbleWarningWidget* m_bubble;
  int m_feature;
  QString m_uuid;
  QString m_proposedName;
  QString m_dateText;
  std::wstring m_fullPath;
  std::string m_table;
  std::recursive_mutex m_lock;
  QPointer<QProgressWnd> m_progress;
  bool m_finished = false;  // the engine's finish mark arrived
  bool m_failed = false;    // the engine reported an error
  int m_failure = 0;        // and which (an FFmpeg code)
  bool m_rowWritten = false;
};
