#pragma once
// The multiple-save dialog: one row per segment with a proposed file name,
// which the user may rename or drop; a folder and a format for all. The
// save button checks every name (the single save's rules, duplicates,
// existing files) and hands the rows to the multi-save progress window.
// The play window opens it modally for GuiCmd 3:
//
//   QMultipleSavedlg dialog(mainFrame, feature);
//   if (!dialog.setClips(request)) return;     // no segments: refused
//   if (dialog.exec() == 1) ... dialog.saveFolder(), savedPaths()
//
// UI thread only.

#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QVector>

#include "services/gui/editing/save/qmulti_save_progress_dlg.h"
#include "services/gui/editing/save_params.h"
#include "services/gui/widgets/bubble_warning_widget.h"
#include "services/gui/widgets/qbase_dialog_ui.h"
#include "services/gui/widgets/qcustomize_scroll_area.h"

class QMultipleSavedlg : public QBaseDialogUI {
  Q_OBJECT
 public:
  QMultipleSavedlg(QWidget* parent, int feature);
  ~QMultipleSavedlg() override;

  // Builds one row per segment; false (with a notice) when there is none.
  bool setClips(SaveClipsParam* request);

  QString saveFolder() const { return m_folder; }
  QString saveFormat() const { return m_format->currentText(); }
  QString rowName(int i) const;
  QString firstRowName() const { return rowName(0); }
  int rowCount() const { return m_rows.size(); }
  // The full path of every row's file, in row order.
  QStringList savedPaths() const;

  const QVector<SaveClipRow*>& rows() const { return m_rows; }
  QLineEdit* folderEdit() const { return m_folderEdit; }
  QPushButton* saveButton() const { return m_save; }
  BubbleWarningWidget* bubble() const { return m_bubble; }
  QLabel* countLabel() const { return m_count; }
  // The progress window while it runs, else null.
  QMultiSaveProgressDlg* progressWindow() const { return m_progress; }

 signals:
  void notifySaveProgress(qint64 pos);
  void notifySaveFailed(int error);

 public slots:
  void btnReleased(QAbstractButton* button);
  void responsesave();
  void responcancel();
  void responseSaveProgress(qint64 pos);
  void responseSaveFailed(int error);
  void resopse_changepath();
  void response_textchanged(const QString& text);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void initForm();
  void layoutRows();
  void showBubble(QWidget* parent, QWidget* field, const QString& text);

  BubbleWarningWidget* m_bubble;
  SaveClipsParam* m_request = nullptr;
  int m_feature;
  QString m_folder;
  QString m_nameBase;
  QWidget* m_top;
  QWidget* m_middle;
  QWidget* m_bottom;
  QWidget* m_zone;
  QCustomizeScrollArea* m_scroll;
  QLabel* m_count;
  QVector<SaveClipRow*> m_rows;
  QButtonGroup* m_group;
  QLabel* m_line;
  QLabel* m_folderCaption;
  QLabel* m_formatCaption;
  QLineEdit* m_folderEdit;
  QComboBox* m_format;
  QPushButton* m_folderButton;
  QPushButton* m_save;
  QPushButton* m_cancel;
  QPointer<QMultiSaveProgressDlg> m_progress;
};
