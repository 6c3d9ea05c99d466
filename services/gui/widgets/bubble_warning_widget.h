#pragma once
// The red bubble a dialog shows next to a field to say what is wrong with it.
// The tip of its arrow sits at the anchor point (parent coordinates): below
// the bubble (pointTo), or above it (pointUpTo) where the bubble would
// cover a field above.

#include <QLabel>
#include <QPixmap>
#include <QWidget>

class BubbleWarningWidget : public QWidget {
  Q_OBJECT
 public:
  explicit BubbleWarningWidget(QWidget* parent);
  BubbleWarningWidget(QWidget* parent, const QPixmap& background);

  // Sizes the bubble to the text's width and shows the text in the label;
  // a non-empty style sheet replaces the label's. With a maximum width
  // (the bubble's, more than its margins) longer words wrap onto more
  // lines and the bubble grows to hold them.
  void showWarning(const QString& text, const QString& styleSheet, int maxWidth = 0);
  void pointTo(int x, int y);
  void pointUpTo(int x, int y);
  QPoint anchorPoint() const { return QPoint(m_anchorX, m_anchorY); }
  void setArrowOffset(int offset) { m_arrowOffset = offset; }
  int arrowOffset() const { return m_arrowOffset; }
  void setBackground(const QPixmap& background);
  void setBubbleSize(const QSize& size, int inset);
  QLabel* label() { return &m_label; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void setUp();
  // The label between the rounded edge and the arrow's strip.
  void placeLabel();

  QPixmap m_background;
  int m_arrowOffset = 40;
  int m_anchorX = 0;
  int m_anchorY = 0;
  bool m_pointsUp = false;
  QLabel m_label;
};
