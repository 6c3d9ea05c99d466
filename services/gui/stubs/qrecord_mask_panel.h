#pragma once
// Stand-in for the voice-recording mask until it is built.

#include <QWidget>

class QRecordMaskPanel : public QWidget {
  Q_OBJECT
 public:
  explicit QRecordMaskPanel(QWidget* parent = nullptr) : QWidget(parent) {}
};
