#pragma once
// Stand-in for the cut screen's container (feature 3) until it is built.

#include "services/gui/stubs/stub_edit_container.h"

class QClipVideoContainer : public QStubEditContainer {
  Q_OBJECT
 public:
  explicit QClipVideoContainer(QWidget* parent) : QStubEditContainer(parent, 3) {}
};
