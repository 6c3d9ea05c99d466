#pragma once
// Frameless dialog with a white background, a one-pixel blue border and a
// title bar (optional icon, title, close button). It counts itself in the
// UI registry's open dialogs from construction to destruction.

#include <QColor>
#include <QDialog>
#include <QPixmap>
#include <QString>

class FramelessWindowFilter;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QSpacerItem;

class QBaseDialogUI : public QDialog {
  Q_OBJECT
 public:
  explicit QBaseDialogUI(QWidget* parent = nullptr);
  ~QBaseDialogUI() override;

  void setTitle(const QString& title);
  QString title() const { return m_title; }
  // The painted message; also the window's accessible description, so
  // screen readers (and the journeys) can read it.
  void setMessageText(const QString& text) {
    m_messageText = text;
    setAccessibleDescription(text);
  }
  QString messageText() const { return m_messageText; }
  // An empty path hides the icon and lets the title move to the left.
  void setIcon(const QString& path);
  void setTitleColor(const QColor& color);
  void setTitleFont(int pointSize, bool bold);
  void setTitleBarStyleSheet(const QString& sheet);
  void setTitleStyleSheet(const QString& sheet);
  void setCloseButtonStyleSheet(const QString& sheet);
  void hideCloseButton();
  int titleBarHeight() const { return m_titleBarHeight; }
  void setTitleBarHeight(int h);
  void setResizable(int resizable) { m_resizable = resizable; }

  // Hit test of a point in dialog coordinates (a FramelessHit code).
  int hitTest(const QPoint& point) const;

  // Centred over the main frame, raised, then run modally.
  int exec() override;

 public slots:
  virtual void clickClose();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

  QWidget* m_topwidget_QBaseDialogUI;
  QHBoxLayout* horizontalLayout;
  QLabel* m_labelImage_BaseDialogUI;
  QSpacerItem* m_iconSpacer;
  QLabel* m_labelName_BaseDialogUI;
  QPushButton* m_btnClose_BaseDialogUI;
  QPixmap m_shadow;
  QString m_iconPath;
  QString m_title;
  QString m_messageText;
  QColor m_titleColor;
  int m_titleFontSize = 0;
  bool m_titleFontBold = false;
  int m_titleBarHeight = 32;
  int m_resizable = 0;

 private:
  FramelessWindowFilter* m_filter;
};
