#pragma once
// The journey agent's commands, run on the window thread. Input goes in
// through the window system's own entry (as the display server's events
// do), so modality, focus, hover and shortcuts behave as for a person.
//
// An input command resolves its widget, queues its events as separate
// steps of the event loop and answers before the first step runs: a click
// that opens a modal dialog blocks in that step, and later commands run
// inside the dialog's loop, as a person's next actions would.

#include <functional>

#include <QJsonObject>

namespace journey_agent {

using Reply = std::function<void(const QJsonObject&)>;

// Answers exactly once, on the window thread, possibly before the
// command's input has been delivered.
void run_command(const QJsonObject& request, const Reply& reply);

}  // namespace journey_agent
