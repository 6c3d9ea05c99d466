#pragma once
// Posts a QSelectEvent (type 5002) with a heap copy of an effect uuid to a
// panel wrapper, which clicks the tile of that uuid in each of its panels
// (an empty uuid clicks the none tile) and frees the copy. Asynchronous.

#include <string>

class QObject;

void post_select_event(QObject* receiver, const std::wstring& text);
