#pragma once
// The duration dialog of the photo slide-show: how many seconds (1 to 99)
// the chosen pictures are shown, and whether for all pictures. It opens
// above an anchor point (the duration button) and fills the caller's
// record when accepted. The apply-to-all default is process-wide: toggling
// the box changes it, cancelling restores it. UI thread only.

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include "services/gui/widgets/bubble_warning_widget.h"
#include "services/gui/widgets/qbase_dialog.h"

struct DurationRecord {
  bool applyToAll = false;
  qint64 duration = 0;  // microseconds
};

class QMvDurationWnd : public QBaseDialog {
  Q_OBJECT
 public:
  QMvDurationWnd(QWidget* parent, DurationRecord* record);

  void setAnchor(const QPoint& globalPoint) { m_anchor = globalPoint; }
  void setTopText(const QString& text);
  int exec() override;

  static bool applyToAllDefault();
  static void setApplyToAllDefault(bool on);

  QSpinBox* spinBox() { return &m_spin; }
  QCheckBox* checkBox() { return &m_check; }
  QPushButton* okButton() { return &m_ok; }
  QPushButton* cancelButton() { return &m_cancel; }

 public slots:
  void responseSpinBox(int) {}
  void responseCheckBox(int);
  void response_ok();
  void response_cancel();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  DurationRecord* m_record;
  QSpinBox m_spin;
  QCheckBox m_check;
  QWidget m_buttonBar;
  bool m_applyToAllAtOpening;
  BubbleWarningWidget m_bubble;
  QPushButton m_ok;
  QPushButton m_cancel;
  QLabel m_title;
  QLabel m_unit;
  QString m_topText;
  QLabel m_topLabel;
  QPoint m_anchor;
};
