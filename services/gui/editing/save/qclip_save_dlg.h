#pragma once
// The clip-results save dialog: saves the segments of a cut as one file
// each into one folder, with one progress window for all of them, and
// records every finished file in the works table of cuts (clip_video).
// No screen opens it yet: the cut screen saves through the single-file
// dialog and the cut-and-join screen through the multiple save.
//
//   QClipSaveDlg dialog(mainFrame, {{0, 0, 4'000'000}, {0, 4'000'000, 9'000'000}});
//   connect(notices, &EncodeNotices::progress, &dialog,
//           &QClipSaveDlg::responseSaveProgress);
//   dialog.exec();
//
// UI thread only.

#include <mutex>

#include <QComboBox>
#include <QLabel>
#include <QList>
#include <QPushButton>
#include <QScrollArea>
#include <QStringList>
#include <QVector>

#include "services/gui/editing/save/save_folder_memory.h"
#include "services/gui/widgets/bubble_warning_widget.h"
#include "services/gui/widgets/customize_line_edit.h"
#include "services/gui/widgets/qbase_dialog.h"
#include "services/gui/widgets/qcustomize_label.h"
#include "services/gui/widgets/qcustomize_push_button.h"
#include "services/gui/widgets/qprogress_wnd.h"

// One segment to save.
struct ClipSegment {
  int word = 0;
  qint64 start_pos = 0;
  qint64 end_pos = 0;
};

// The rows of the result list: a caption and a name field per segment.
class QCustomiseList : public QWidget {
  Q_OBJECT
 public:
  explicit QCustomiseList(QWidget* parent);
  ~QCustomiseList() override;
  void addRow(const QString& caption, const QString& name, int width);
  const QList<CustomizeLineEdit*>& edits() const { return m_edits; }

 private:
  QList<QLabel*> m_captions;
  QList<CustomizeLineEdit*> m_edits;
};

class QListArea : public QWidget {
  Q_OBJECT
 public:
  explicit QListArea(QWidget* parent);
  QCustomiseList* list() const { return m_list; }

 private:
  QScrollArea* m_scroll;
  QCustomiseList* m_list;
};

class QClipSaveDlg : public QBaseDialog {
  Q_OBJECT
 public:
  QClipSaveDlg(QWidget* parent, const QVector<ClipSegment>& segments, bool singleRange = false);
  ~QClipSaveDlg() override;

  QString saveFolder() const { return m_folder; }
  QString saveFormat() const { return m_format; }
  // The files finished so far, in order.
  const QStringList& savedPaths() const { return m_savedPaths; }
  CustomizeLineEdit* folderEdit() const { return m_folderEdit; }
  QList<CustomizeLineEdit*> nameEdits() const { return m_list->list()->edits(); }
  QPushButton* saveButton() const { return m_btnOk; }
  QProgressWnd* progressWindow() { return &m_progress; }

 signals:
  void notifyProgressBarPostion(int value);

 public slots:
  void clickBrowser();
  void clickOk();
  void clickCancel();
  void responseSaveProgress(qint64 pos);
  // The engine ended the current encode with an error.
  void responseSaveFailed(int error);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Whether the folder can take the segments; otherwise the person is told
  // why.
  bool folderTakesWork(const QString& folder);
  QString nameOf(int index) const;
  QString pathOf(int index) const;
  bool startSegment(int index);
  void writeRow(int index);
  void failed();

  QString m_folder;
  SaveFolderMemory m_folderMemory;
  QString m_format;
  bool m_singleRange;
  QVector<ClipSegment> m_segments;
  QListArea* m_list;
  QCustomizeLabel* m_formatCaption;
  QCustomizeLabel* m_folderCaption;
  QCustomizeLabel* m_titleCaption;
  QProgressWnd m_progress;
  QComboBox* m_formatBox;
  CustomizeLineEdit* m_folderEdit;
  QCustomizePushButton* m_btnBrowser;
  QCustomizePushButton* m_btnOk;
  QCustomizePushButton* m_btnCancel;
  BubbleWarningWidget* m_bubble;
  int m_index = 0;
  qint64 m_doneLength = 0;
  qint64 m_totalLength = 0;
  bool m_encoding = false;
  bool m_failed = false;
  int m_failure = 0;  // the engine's error (an FFmpeg code)
  std::recursive_mutex m_lock;
  QStringList m_savedPaths;
};
