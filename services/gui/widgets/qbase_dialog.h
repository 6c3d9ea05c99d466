#pragma once
// Frameless dialog without a title bar: a round close button in its top-right
// corner and a band at the top by which it can be dragged. It counts itself
// in the UI registry's open dialogs from construction to destruction.

#include <QDialog>
#include <QPixmap>
#include <QString>

class FramelessWindowFilter;
class QPushButton;

class QBaseDialog : public QDialog {
  Q_OBJECT
 public:
  QBaseDialog(QWidget* parent = nullptr, bool showCloseButton = true, int captionHeight = 30);
  ~QBaseDialog() override;

  int hitTest(const QPoint& point) const;
  void setResizable(bool resizable) { m_resizable = resizable; }
  QPushButton* closeButton() const { return m_btnClose; }

  // Centred over the main frame, raised, then run modally.
  int exec() override;

 public slots:
  virtual void clickClose();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

  bool m_resizable = false;
  int m_captionHeight;
  QPixmap m_shadow;
  QString m_text1;
  QString m_text2;

 private:
  QPushButton* m_btnClose;
  FramelessWindowFilter* m_filter;
};
