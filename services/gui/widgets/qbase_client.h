#pragma once
// Base of the pages the main frame hosts. The host-message router calls
// handleHostMessage on the thread that delivered the message; an override
// that has to touch widgets posts the work to the UI thread.

#include <QWidget>

class QBaseClient : public QWidget {
  Q_OBJECT
 public:
  explicit QBaseClient(QWidget* parent = nullptr);

  // code: the router's code; the other words as the router fills them.
  virtual void handleHostMessage(int code, void* w1, void* reply, void* w2, void* w3);
};
