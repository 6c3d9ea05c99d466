#pragma once
// Stand-in for the embellish screen's select-event helper until it is built:
// posts a QSelectEvent (type 5002) with a heap copy of the text to the
// receiver, who owns the copy. Asynchronous; nothing comes back.

#include <string>

class QObject;

void post_select_event(QObject* receiver, const std::wstring& text);
