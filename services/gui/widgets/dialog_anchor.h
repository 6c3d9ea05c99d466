#pragma once
// The window over which the plug-in's modal dialogs are centred: the main
// frame registers itself while it exists.

class QWidget;

void setDialogAnchor(QWidget* window);
QWidget* dialogAnchor();

// Moves the dialog to the centre of the anchor's geometry (integer halves)
// and raises it; leaves it where it is when there is no anchor.
void centreOverDialogAnchor(QWidget* dialog);

// Shows the dialog application-modal, centred over the anchor, without a
// loop of its own: the caller's loop keeps running and the caller follows
// the dialog's signals.
void showModalOverDialogAnchor(QWidget* dialog);
