#pragma once
// Stand-in for the login dialog until it is built: the modal dialog's
// interface (570 x 391), the process-wide flag that is set while one
// exists, and the slot that takes the login broadcasts while it is open.

#include <atomic>

#include <QDialog>

class loginWnd : public QDialog {
  Q_OBJECT
 public:
  explicit loginWnd(QWidget* parent) : QDialog(parent) {
    setFixedSize(570, 391);
    openFlag().store(true);
  }
  ~loginWnd() override { openFlag().store(false); }

  // True while a login dialog exists.
  static bool isOpen() { return openFlag().load(); }

 public slots:
  void responseCaptionWnd(int, void*) {}

 private:
  static std::atomic<bool>& openFlag() {
    static std::atomic<bool> flag{false};
    return flag;
  }
};
