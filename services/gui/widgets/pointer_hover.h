#pragma once
// The hovered look of a widget follows Qt's under-the-pointer flag, which
// Qt changes only when the pointer crosses from one widget to another it
// sees. A window hidden under the pointer and a popup opened by a press
// leave the flag set: the button looks hovered until the pointer comes
// back and goes. UI thread only.

class QWidget;

// Sets the flag of `root` and of every widget inside it to whether the
// pointer is over it now (never for a hidden window), and repaints the
// widgets whose flag changed.
void refreshUnderPointer(QWidget* root);
