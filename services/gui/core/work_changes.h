#pragma once
// Whether the work on the editing screens may differ from what was last
// saved, so that the "drop your edits?" question is asked only when there is
// something to lose. The engine holds the work: every request sent to it is
// counted as a change, except those that only look at the work, preview it,
// encode it or switch the engine's mode. A new kind of request counts as a
// change until it is listed here, so the question is never skipped wrongly.
// Any thread.
//
//   gui_service::host_send(...)  notes each engine request;
//   save begins: const auto saving = work_changes::current();
//   save finished: work_changes::mark_saved(saving);
//   if (holdsMaterial() && work_changed_since_save()) ask();

namespace work_changes {

// One request to another module ("multimedia.split_clip", say).
void note_request(const char* name);
// True until a save, and after any change since the last one.
bool work_changed_since_save();
// The work as it is now, for a save that begins.
unsigned long long current();
// A save that began at `state` has finished: the work as it was then is saved.
void mark_saved(unsigned long long state);

}  // namespace work_changes
