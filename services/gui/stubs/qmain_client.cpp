/*
 * Answers the main frame's calls with no editing screen behind them: a feature switch is just
 * remembered and accepted, keys are reported as not handled, and host messages go to the trace.
 */
#include "services/gui/stubs/qmain_client.h"

#include "services/gui/stubs/host_message_trace.h"
#include "services/gui/upload/ui_registry.h"

QMainClient::QMainClient(QWidget* parent) : QBaseClient(parent) {
  setAttribute(Qt::WA_StyledBackground);
}

bool QMainClient::isIdle() const {
  // A count below zero also reads as no dialog open.
  return !isSaveCompletedVisible() && UiRegistry::instance().openDialogs() <= 0;
}

bool QMainClient::keyPressed(int) { return false; }

void QMainClient::addFiles(const QStringList&) {}

bool QMainClient::switchFeature(FeatureType feature) {
  m_feature = feature;
  return true;
}

void QMainClient::showFeature(FeatureType feature) { m_feature = feature; }

void QMainClient::handleHostMessage(int code, void* w1, void*, void* w2, void* w3) {
  stub_trace::note(this, "QMainClient", code, w1, w2, w3);
}
