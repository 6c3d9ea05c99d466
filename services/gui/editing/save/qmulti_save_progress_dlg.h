#pragma once
// The progress window of a multiple save: the total progress, and one tile
// with a percentage per file. It only shows what the multiple save's
// controller tells it; its cancel (or close) button ends the window with 0,
// which the controller takes as the person's cancel. UI thread only.

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QVector>

#include "services/gui/widgets/qbase_dialog_ui.h"
#include "services/gui/widgets/qcustomize_scroll_area.h"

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
    QProgressLable* tile = nullptr;
    QLabel* percent_label = nullptr;
  };

  explicit QMultiSaveProgressDlg(QWidget* parent);

  // One tile per file, named, numbered from 1.
  void setFiles(const QStringList& names);
  // The total, 0 to 1000.
  void showTotal(int value);
  // How far file i is (0 to 99: 100% is only shown by markDone).
  void showFilePercent(int i, int percent);
  // File i is whole.
  void markDone(int i);

  const QVector<SaveJob>& jobs() const { return m_jobs; }
  QProgressBar* progressBar() const { return m_progress; }
  QLabel* countLabel() const { return m_count; }
  QWidget* tileArea() const { return m_tiles; }
  QCustomizeScrollArea* scrollArea() const { return m_scroll; }
  QPushButton* cancelButton() const { return m_cancel; }

 public slots:
  void responsepause();
  void responsecancel();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void placeTiles();

  QProgressBar* m_progress;
  QLabel* m_count;
  QWidget* m_tiles;
  QCustomizeScrollArea* m_scroll;
  QVector<SaveJob> m_jobs;
  QLabel* m_line;
  QWidget* m_buttonBar;
  QPushButton* m_pause;
  QPushButton* m_cancel;
};
