#pragma once
// The left panel of the settings, upgrade and about dialogs: a white frame
// with the logo, the program's name and a "提交反馈" link that closes the
// dialog and opens the feedback dialog. UI thread only.

#include <functional>

#include <QWidget>

class QFrame;
class QLabel;
class QCustomizeLabel;

class CustomizeLeftBackground : public QWidget {
  Q_OBJECT
 public:
  explicit CustomizeLeftBackground(QWidget* parent);

  // How the feedback dialog is run; set by the screen that owns it. Without
  // one the link only closes the dialog it sits in.
  static void setFeedbackDialogRunner(std::function<void()> runner);

  QLabel* logoLabel() const { return m_logo; }
  QLabel* nameLabel() const { return m_name; }
  QCustomizeLabel* feedbackLink() const { return m_link; }

 public slots:
  void link_feedback(bool on);
  void hover_label_link(bool on);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QFrame* m_frame;
  QLabel* m_logo;
  QLabel* m_name;
  QCustomizeLabel* m_link;
};
