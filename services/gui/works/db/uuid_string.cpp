/*
 * Leaves both the random draw and the brace-free format to QUuid.
 */
#include "services/gui/works/db/uuid_string.h"

#include <QUuid>

QString createUuidString() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }
