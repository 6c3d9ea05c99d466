#pragma once
// Stand-in for the embellish screen's container (feature 2) until it is
// built: it holds the handed-over material and hands it back (the change-tab
// button after prompt 20 asks the main frame for the feature it came from).

#include "services/gui/stubs/stub_edit_container.h"
#include "services/gui/widgets/warning_wnd.h"

class QEmbelishVideoContainer : public QStubEditContainer {
  Q_OBJECT
 public:
  explicit QEmbelishVideoContainer(QWidget* parent) : QStubEditContainer(parent, 2) {
    setObjectName("embelishWnd_QOperationContainer");
  }

  void changeTab() override {
    if (WarningWnd::askPrompt(this, 20, 0, true, QString()) != 1) return;
    m_jumpState = 20;
    emit notifyChange(20 + (m_jumpSource == 5 ? 5 : 1));
  }
};
