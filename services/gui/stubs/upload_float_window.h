#pragma once
// Stand-in for the floating upload window until it is built.

#include <QWidget>

#include "services/gui/main/mainframe/feature_type.h"

class UploadFloatWindow : public QWidget {
  Q_OBJECT
 public:
  explicit UploadFloatWindow(QWidget* parent = nullptr) : QWidget(parent) {}

  int taskCount() const { return 0; }
  int horizontalOffset() const { return 0; }

 signals:
  void notify_link_to_client(FeatureType feature);
  void notify_uploading_count(unsigned int count);
};
