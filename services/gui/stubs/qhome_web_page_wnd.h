#pragma once
// Stand-in for the home web page until it is built.

#include <QWidget>

class QHomeWebPageWnd : public QWidget {
  Q_OBJECT
 public:
  explicit QHomeWebPageWnd(QWidget* parent = nullptr) : QWidget(parent) {}
};
