#pragma once
// The multiple-save dialog: one row per segment with a proposed file name,
// which the user may rename or drop; a folder and a format for all. The
// save button checks every name (the single save's rules, duplicates,
// existing files), remembers the folder and asks for the save with
// saveRequested; the multiple save's controller does the rest (encodes,
// progress, works rows) and closes it.
//
//   QMultipleSavedlg dialog(parent, feature);
//   if (!dialog.setClips(request)) return;     // no segments: refused
//   connect(&dialog, &QMultipleSavedlg::saveRequested, ...);
//   ... dialog.saveFolder(), saveFormat(), rows()
//
// UI thread only.

#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QVector>

#include "services/gui/editing/save/save_folder_memory.h"
#include "services/gui/editing/save_params.h"
#include "services/gui/widgets/bubble_warning_widget.h"
#include "services/gui/widgets/qbase_dialog_ui.h"
#include "services/gui/widgets/qcustomize_scroll_area.h"

// One row of the multiple-save dialog; the dialog owns its widgets.
struct SaveClipRow {
  qint64 start_pos = 0;
  qint64 end_pos = 0;
  QString source_path;
  QLabel* number = nullptr;
  QLineEdit* name = nullptr;
  QPushButton* remove = nullptr;
};

class QMultipleSavedlg : public QBaseDialogUI {
  Q_OBJECT
 public:
  QMultipleSavedlg(QWidget* parent, int feature);
  ~QMultipleSavedlg() override;

  // Builds one row per segment; false (with a notice) when there is none.
  bool setClips(const SaveClipsParam* request);

  QString saveFolder() const { return m_folder; }
  // The folder offered and the one the save remembered: a failed save may
  // give the one offered back.
  const SaveFolderMemory& folderMemory() const { return m_folderMemory; }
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

 signals:
  // Every row passed its checks; savedPaths() names the files to make.
  void saveRequested();

 public slots:
  void btnReleased(QAbstractButton* button);
  void responsesave();
  void responcancel();
  void resopse_changepath();
  void response_textchanged(const QString& text);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void initForm();
  void layoutRows();
  void showBubble(QWidget* parent, QWidget* field, const QString& text);

  BubbleWarningWidget* m_bubble;
  int m_feature;
  QString m_folder;
  SaveFolderMemory m_folderMemory;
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
};
