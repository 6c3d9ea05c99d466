#pragma once
// Finds the program's widgets the way a journey names them, and describes
// what a person sees of them. Runs on the window thread only.
//
// A selector is a path of steps separated by '/': each step names one
// widget among the descendants of the previous one (the first among every
// shown window). A step is one or more terms joined by '&':
//   addButton              the object name
//   name=addButton         the same
//   text=添加              the text it shows (a button's, a label's, a
//                          field's, a window's title), '&' mnemonics removed
//   text~=添加             the text it shows contains this
//   class=QFileDialog      the widget is of this class (or inherits it)
//   tip=关闭               its tool tip
//   nth=1                  the second of several matches (from 0, in tree order)
//   visible=any            hidden widgets match too (last step only)
// '\' escapes a '/', '&' or '\' inside a value. Hidden widgets never match
// unless the last step says visible=any.

#include <QJsonObject>
#include <QList>
#include <QRect>
#include <QString>

class QWidget;

namespace journey_agent {

struct Find_Result {
  QList<QWidget*> widgets;  // every match of the last step
  QString error;            // a malformed selector or an ambiguous middle step
};

Find_Result find_widgets(const QString& selector);

// The text a widget shows: a button's or label's text, a field's contents,
// a list's current entry, a window's title.
QString shown_text(const QWidget* widget);

// Class, name, text, tool tip, picture, state and place on the screen.
QJsonObject describe(const QWidget* widget);

// The part of a widget its parents do not cut away, in its own
// coordinates (empty when scrolled out of view). Siblings may cover it.
QRect rect_in_view(const QWidget* widget);

// Every shown widget of every shown window, one indented line each.
QString describe_screen();

}  // namespace journey_agent
