#pragma once
// A plain dark widget the crop layer keeps (hidden) beside its box.

#include <QWidget>

class QCropLayerdark : public QWidget {
  Q_OBJECT
 public:
  explicit QCropLayerdark(QWidget* parent);
};
