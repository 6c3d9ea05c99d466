/*
 * Gives hosted pages a message handler that does nothing until overridden.
 */
#include "services/gui/widgets/qbase_client.h"

QBaseClient::QBaseClient(QWidget* parent) : QWidget(parent) {}

void QBaseClient::handleHostMessage(int, void*, void*, void*, void*) {}
