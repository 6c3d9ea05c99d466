#pragma once
// Stand-in for the cut-and-join screen's container (feature 5) until it is
// built; like the photo slide-show it can hand its material to the
// embellish screen.

#include "services/gui/stubs/stub_edit_container.h"
#include "services/gui/widgets/warning_wnd.h"

class QClipConnectVideoContainer : public QStubEditContainer {
  Q_OBJECT
 public:
  explicit QClipConnectVideoContainer(QWidget* parent) : QStubEditContainer(parent, 5) {
    setObjectName("clipconnectVideoWnd_QOperationContainer");
  }

  void changeTab() override {
    if (WarningWnd::askPrompt(this, 20, 0, true, QString()) != 1) return;
    m_jumpState = 20;
    emit notifyChange(22);
  }
};
