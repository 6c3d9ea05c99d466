#pragma once
// The dialogs' shadow picture, or a 50 x 50 white one when the file is missing.

#include <QPixmap>

QPixmap loadDialogShadow();
