#pragma once
// The speech-bubble widgets of the overlay edit box: the operation bar
// (colour, duration, delete, finish), the colour popup with ten text colours
// and the duration popup, on a common base that paints a stretchable frame
// with an optional pointer; and a multi-line text editor of the same family.
// They only report to their owner. UI thread only.

#include <QColor>
#include <QList>
#include <QPixmap>
#include <QRect>
#include <QTextEdit>
#include <QWidget>

class QCustomizeLabel;
class QCustomizePushButton;
class QSpinBox;

enum subtitleOperationType : int {
  SubtitleColour = 0,
  SubtitleDuration = 1,
  SubtitleDelete = 2,
  SubtitleFinish = 3,
};

class QShapWndBase : public QWidget {
  Q_OBJECT
 public:
  explicit QShapWndBase(QWidget* parent);

  // A pointer at offset on the bottom edge (0: none).
  void setArrow(int offset);
  int arrow() const { return m_arrow; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap m_frame;
  int m_arrow = 0;
};

class QSubtitleOperationPanel : public QShapWndBase {
  Q_OBJECT
 public:
  explicit QSubtitleOperationPanel(QWidget* parent);

  void setShowColorAndDuration(bool show) { m_showColourAndDuration = show; }
  bool showsColorAndDuration() const { return m_showColourAndDuration; }
  QCustomizePushButton* colourButton() const { return m_colour; }
  QCustomizePushButton* durationButton() const { return m_duration; }
  QCustomizePushButton* deleteButton() const { return m_delete; }
  QCustomizePushButton* finishButton() const { return m_finish; }

 signals:
  void notifySubtitleContainer(subtitleOperationType operation, void* data);

 public slots:
  void clickColor();
  void clickDuration();
  void clickDelete();
  void clickFinish();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override {}

 private:
  QCustomizePushButton* m_colour;
  QCustomizePushButton* m_duration;
  QCustomizePushButton* m_delete;
  QCustomizePushButton* m_finish;
  bool m_showColourAndDuration = true;
};

class QSubtitleColorPanel : public QShapWndBase {
  Q_OBJECT
 public:
  explicit QSubtitleColorPanel(QWidget* parent);

  void selectColor(const QColor& colour);
  QColor currentColor() const;
  int selectedIndex() const { return m_selected; }
  const QList<QRect>& squares() const { return m_squares; }

 signals:
  void notifyColorChanged(QColor colour, void* data);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QList<QRect> m_squares;
  QList<QColor> m_colours;
  int m_selected = 0;
  QPixmap m_focus;
};

class QSubtitleDurationPanel : public QShapWndBase {
  Q_OBJECT
 public:
  explicit QSubtitleDurationPanel(QWidget* parent);

  int value() const;
  QSpinBox* spinBox() const { return m_spin; }

 public slots:
  void responseValueChanged(int value);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QSpinBox* m_spin;
  QCustomizeLabel* m_label;
};

class QCustomizeTextEdit : public QTextEdit {
  Q_OBJECT
 public:
  QCustomizeTextEdit(const QString& text, QWidget* parent);

  void setTextColor(const QColor& colour);
  void setFontSize(int size);
  QString linesText() const;
  void setSuppressed(bool on) { m_suppressed = on; }

 public slots:
  void checkTextChanged();

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  int m_fontId = -1;
  int m_linesAtPress = 0;
  bool m_suppressed = false;
};
