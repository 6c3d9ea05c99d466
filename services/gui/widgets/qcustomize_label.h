#pragma once
// Labels that report hover and click. QCustomizeLabel also paints itself:
// an optional background picture stretched over the label and the text in
// a hover colour (when highlighting is on and the mouse is over it) or its
// normal colour. CustomizeLabel keeps QLabel's painting. UI thread only.

#include <QColor>
#include <QLabel>
#include <QPixmap>

class QCustomizeLabel : public QLabel {
  Q_OBJECT
 public:
  QCustomizeLabel(const QString& text, QWidget* parent, bool highlight, const QColor& hoverColor,
                  const QColor& normalColor);

  void setNormalColor(const QColor& c);
  void setHoverColor(const QColor& c);
  void setPixmap(const QPixmap& picture);
  void setTextFlags(int flags);
  void setHovered(bool hovered);

  bool isHovered() const { return m_hovered; }
  // The colour the text is drawn in now.
  QColor currentTextColor() const;

 signals:
  void hovered(bool on);
  void clicked(bool on);

 protected:
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  bool m_hovered = false;
  bool m_highlight;
  QPixmap m_background;
  QColor m_hoverColor;
  QColor m_normalColor;
  int m_textFlags = Qt::AlignLeft;
};

class CustomizeLabel : public QLabel {
  Q_OBJECT
 public:
  explicit CustomizeLabel(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
  CustomizeLabel(const QString& text, QWidget* parent = nullptr,
                 Qt::WindowFlags flags = Qt::WindowFlags());

 signals:
  void hovered(bool on);
  void clicked(bool on);

 protected:
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
};
