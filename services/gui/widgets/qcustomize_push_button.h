#pragma once
// Push buttons that paint themselves from pictures and report every mouse
// step to their owner.
//
// QCustomizePushButton draws one frame of a horizontal strip of equally wide
// state frames (normal, hover, pressed, checked, disabled), an optional icon
// left of the text, and the text in a colour per state:
//
//   auto* b = new QCustomizePushButton("清空", this, "res/frame/button/s_button.png", -1,
//                                      {0, 1, 1, 1, 2, 3});   // resized to one frame
//
// A strip or icon that cannot be loaded draws nothing; the text still draws.
// QCustomizeCssPushButton is the same for buttons painted by a style sheet:
// it only follows the mouse and reports it. UI thread only.

#include <QColor>
#include <QCursor>
#include <QPixmap>
#include <QPushButton>
#include <QRect>

enum CustomizeButtonOperation : int {
  ButtonMoved = 0,    // moved with no button held
  ButtonDragged = 1,  // moved with a button held
  ButtonEntered = 2,  // only while enabled
  ButtonLeft = 3,     // only while enabled
  ButtonPressed = 4,
  ButtonReleased = 5,
};

// Which frame of the strip shows each state, and how many frames it has.
struct ButtonFrames {
  int normal = 0;
  int hover = 1;
  int pressed = 1;
  int checked = 1;
  int disabled = 2;
  int count = 1;
};

class QCustomizePushButton : public QPushButton {
  Q_OBJECT
 public:
  // No strip: both rectangles cover the button; a disabled button takes a
  // frame index of its own (2) so its text shows the disabled colour.
  QCustomizePushButton(const QString& text, QWidget* parent, int userValue = 0);
  // Loads the strip (when the path is not empty) and resizes the button to
  // one frame: (strip width / count) x strip height.
  QCustomizePushButton(const QString& text, QWidget* parent, const QString& stripPath,
                       int userValue, const ButtonFrames& frames);
  ~QCustomizePushButton() override;

  void setImage(const QString& path);
  void setStrip(const QPixmap& strip, int normal, int hover, int pressed, int checked, int disabled,
                int count);
  // Loads the icon only when the button has none yet.
  void setIconImage(const QString& path);
  void setButtonSize(int w, int h);
  void setStateRects(const QRect& pictureRect, const QRect& textRect);
  void setTextFlags(int flags) { m_textFlags = flags; }
  void setTextUnderline();
  void setTextColor(const QColor& c) { m_normalColor = c; }
  void setHoverTextColor(const QColor& c) { m_hoverColor = c; }
  void setCheckedTextColor(const QColor& c) { m_checkedColor = c; }
  void setDisabledTextColor(const QColor& c) { m_disabledColor = c; }
  void setCurrentFrame(int index);
  void setButtonChecked(bool checked);
  void setButtonDisabled(bool disabled);
  void setButtonEnabled(bool enabled);
  // Icon at x 18, 11 pixels before the text, text 4 pixels above the bottom.
  void setIconLayout();
  void setHandCursor(bool on) { m_handCursor = on; }
  void setDrawBase(bool on) { m_drawBase = on; }

  int currentFrame() const { return m_current; }
  const ButtonFrames& frames() const { return m_frames; }
  int userValue() const { return m_userValue; }
  bool isButtonChecked() const { return m_checked; }
  const QPixmap& strip() const { return m_strip; }
  const QPixmap& iconImage() const { return m_icon; }
  QRect pictureRect() const { return m_rectsSet ? m_pictureRect : rect(); }
  // Where the text is drawn (right of the icon when there is one).
  QRect textDrawRect() const;
  // The part of the strip the current frame shows; empty without a strip.
  QRect stripSourceRect() const;
  // The colour the text is drawn in now.
  QColor currentTextColor() const;

 signals:
  void notifyButtonParentOperation(CustomizeButtonOperation operation,
                                   QCustomizePushButton* button);

 protected:
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  bool m_handCursor = true;
  bool m_checked = false;
  QPixmap m_strip;
  int m_reserved = 0;
  QPixmap m_icon;
  int m_current = 0;
  ButtonFrames m_frames;
  QCursor m_handCursorShape;
  int m_userValue;
  // Until set (by a strip, setButtonSize or setStateRects) both follow the
  // button's own rectangle.
  bool m_rectsSet = false;
  QRect m_pictureRect;
  QRect m_textRect;
  int m_textFlags = Qt::AlignHCenter | Qt::AlignVCenter;
  int m_textBottomInset = 0;
  int m_iconX = 0;
  int m_iconGap = 0;
  QColor m_hoverColor;
  QColor m_normalColor;
  QColor m_checkedColor;
  QColor m_disabledColor;
  bool m_drawBase = false;
};

class QCustomizeCssPushButton : public QPushButton {
  Q_OBJECT
 public:
  QCustomizeCssPushButton(const QString& text, QWidget* parent);
  explicit QCustomizeCssPushButton(QWidget* parent);

  int currentState() const { return m_current; }
  void setStateIndexes(int normal, int hover, int checked);
  void setButtonChecked(bool checked);

 signals:
  void notifyButtonParentOperation(CustomizeButtonOperation operation,
                                   QCustomizeCssPushButton* button);

 protected:
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  bool m_handCursor = true;
  bool m_checked = false;
  int m_current = 0;
  int m_normal = 0;
  int m_hover = 1;
  int m_checkedIndex = 2;
  int m_unused = -1;
  QCursor m_handCursorShape;
};
