#pragma once
// The progress window of a multiple save: it encodes the rows of the
// multiple-save dialog one after another, shows the total progress and one
// tile with a percentage per file, writes a works row (in the feature's own
// table) when the engine reports a file finished, and ends when the last
// file is done (1) or the user cancels or an encode fails (0). Rows written
// before a cancel stay. UI thread only.

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <QVector>

#include "services/gui/widgets/qbase_dialog_ui.h"
#include "services/gui/widgets/qcustomize_scroll_area.h"

class QLineEdit;

// One row of the multiple-save dialog; the dialog owns its widgets.
struct SaveClipRow {
  qint64 start_pos = 0;
  qint64 end_pos = 0;
  QString source_path;
  QLabel* number = nullptr;
  QLineEdit* name = nullptr;
  QPushButton* remove = nullptr;
};

// The tile of one file: its number, a line and its name.
class QProgressLable : public QLabel {
  Q_OBJECT
 public:
  QProgressLable(QWidget* parent, int number, const QString& fileName);
  void setActive(bool active);
  bool isActive() const { return m_numberColor == QLatin1String("#FFFFFF"); }
  QString fileName() const { return m_fileName; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString m_fileName;
  int m_number;
  QString m_numberColor;
  QString m_lineColor;
  QString m_textColor;
};

class QMultiSaveProgressDlg : public QBaseDialogUI {
  Q_OBJECT
 public:
  struct SaveJob {
    qint64 number = 0;
    QProgressLable* tile = nullptr;
    QLabel* percent_label = nullptr;
    qint64 length = 0;
  };

  explicit QMultiSaveProgressDlg(QWidget* parent);

  void setJobs(const QVector<SaveClipRow*>* rows);
  void setTarget(const QString& folder, const QString& format);
  void setFeature(int feature) { m_feature = feature; }

  // The file of the encode that is running, "" when none is.
  QString unfinishedPath() const { return m_encoding ? m_currentPath : QString(); }
  bool encoding() const { return m_encoding; }
  // Files finished (and recorded or warned about), in order.
  const QStringList& savedPaths() const { return m_savedPaths; }
  const QVector<SaveJob>& jobs() const { return m_jobs; }
  QProgressBar* progressBar() const { return m_progress; }
  QLabel* countLabel() const { return m_count; }
  QWidget* tileArea() const { return m_tiles; }
  QCustomizeScrollArea* scrollArea() const { return m_scroll; }
  QPushButton* cancelButton() const { return m_cancel; }

 public slots:
  void responsepause();
  void responsecancel();
  void responseProgressProgress(qint64 pos);
  // The engine ended the current encode with an error.
  void responseSaveFailed(int error);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void startCurrent();
  void placeTiles();
  QString currentName() const;
  void showProgress(qint64 position);

  QProgressBar* m_progress;
  QLabel* m_count;
  QWidget* m_tiles;
  QCustomizeScrollArea* m_scroll;
  QVector<SaveJob> m_jobs;
  const QVector<SaveClipRow*>* m_rows = nullptr;
  int m_currentRow = 0;  // index into the rows
  QLabel* m_line;
  QWidget* m_buttonBar;
  QPushButton* m_pause;
  QPushButton* m_cancel;
  int m_currentNumber = 0;
  qint64 m_currentLength = 0;
  QLabel* m_currentPercent = nullptr;
  QProgressLable* m_currentTile = nullptr;
  qint64 m_totalLength = 0;
  qint64 m_doneLength = 0;
  QString m_folder;
  QString m_format;
  int m_feature = 0;
  bool m_encoding = false;
  QString m_currentPath;
  QStringList m_savedPaths;
};
