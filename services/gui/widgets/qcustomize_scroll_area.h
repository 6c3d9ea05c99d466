#pragma once
// The scroll area that holds an editing strip; it remembers which way the
// strip runs (set by the strip's scroll window).

#include <QScrollArea>

class QCustomizeScrollArea : public QScrollArea {
  Q_OBJECT
 public:
  explicit QCustomizeScrollArea(QWidget* parent = nullptr);

  bool isHorizontal() const { return m_horizontal; }
  void setHorizontal(bool horizontal) { m_horizontal = horizontal; }

 private:
  bool m_horizontal = true;
};
