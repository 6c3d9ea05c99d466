#pragma once
// The single-file save dialog: the user names the work of the current
// editing screen and picks its folder and format. The dialog checks the
// fields (a bubble says what is wrong), remembers the folder and asks for
// the save with saveRequested; the save controller does the rest (encode,
// progress, works row) and closes it.
//
//   QPhotoSaveWnd dialog(parent, feature, request.default_name);
//   connect(&dialog, &QPhotoSaveWnd::saveRequested, ...);
//   ... dialog.savedPath(), saveName(), saveFormat(), saveFolder()
//
// UI thread only.

#include <string>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "services/gui/editing/save/save_folder_memory.h"
#include "services/gui/widgets/bubble_warning_widget.h"
#include "services/gui/widgets/customize_line_edit.h"
#include "services/gui/widgets/qbase_dialog_ui.h"
#include "services/gui/widgets/qcustomize_label.h"
#include "services/gui/widgets/qcustomize_push_button.h"

class QPhotoSaveWnd : public QBaseDialogUI {
  Q_OBJECT
 public:
  QPhotoSaveWnd(QWidget* parent, int feature, const QString& proposedName);
  ~QPhotoSaveWnd() override;

  QString saveFolder() const { return m_folder; }
  // The folder offered and the one the save remembered: a failed save may
  // give the one offered back.
  const SaveFolderMemory& folderMemory() const { return m_folderMemory; }
  QString saveName() const { return m_nameEdit->text().trimmed(); }
  QString saveFormat() const { return m_formatBox->currentText(); }
  // The saved file's full path, made by the save button.
  QString savedPath() const { return QString::fromStdWString(m_fullPath); }

  CustomizeLineEdit* nameEdit() const { return m_nameEdit; }
  CustomizeLineEdit* folderEdit() const { return m_folderEdit; }
  QComboBox* formatBox() const { return m_formatBox; }
  QPushButton* saveButton() const { return m_btnOK; }
  QPushButton* cancelButton() const { return m_btnCancel; }
  BubbleWarningWidget* bubble() const { return m_bubble; }
  QPushButton* folderButton() const { return m_btnFolder; }
  // Says beside the field (the name or the folder field) why its value is
  // refused, covering no other field.
  void showBubble(QWidget* field, const QString& text);

 signals:
  // Every field passed its checks; savedPath() names the file to make.
  void saveRequested();

 public slots:
  void browserSavePath();
  void clickSave();
  void edit_name_changed(const QString& text);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void initForm();

  QString m_folder;
  SaveFolderMemory m_folderMemory;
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
  QString m_proposedName;
  std::wstring m_fullPath;
};
