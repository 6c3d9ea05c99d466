#pragma once
// What a person sees of a window's controls: the buttons that show nothing
// (neither words nor a picture: their part of the window's picture is one
// flat colour), the labels whose words or picture do not show, and the
// words that do not fit the control that shows them. Both walk every
// control that is visible in the window.

#include <QString>
#include <QStringList>

class QWidget;

namespace aro::test {

// One line per visible button of the window whose area on screen is a
// single colour, and per visible label with words or a picture whose area
// is; empty when every one shows something.
QStringList blankControls(QWidget* window);

// One line per visible label, button, check box or radio button whose text
// is wider or taller than the room the control gives it.
QStringList clippedTexts(QWidget* window);

// "the object name (class) 'text'" of a widget and its nearest named
// ancestor, for messages.
QString describeWidget(const QWidget* widget);

}  // namespace aro::test
