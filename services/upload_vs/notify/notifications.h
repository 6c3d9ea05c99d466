#pragma once
// What the service tells the window layer on its own, as command packets in
// "service-name.gui.upload-vs": the uploading list after a reload, the
// progress of the tasks, the finished list and commits. Packets are built
// from copies of the lists and sent with no lock held; progress packets
// leave in the order they were built.

#include <string>

#include "services/upload_vs/tasks/uploading_task.h"

namespace bo::svc::upload {

class Vesto_Upload_Ctrl;

// The window message; dropped unless the window layer is linked.
void send_gui_message(Vesto_Upload_Ctrl& ctrl, const std::string& text);
// The list packets of at most 100 tasks each.
void sync_upload_list(Vesto_Upload_Ctrl& ctrl);
// The progress packet: running tasks every time, the others once per
// status change. While another thread is sending progress, that thread
// sends this packet too, right after its own, and this call returns first.
void push_progress(Vesto_Upload_Ctrl& ctrl);
// Asks for a progress packet from a place that holds a task's lock; it is
// sent by flush_progress once that is released.
void request_progress(Vesto_Upload_Ctrl& ctrl);
void flush_progress(Vesto_Upload_Ctrl& ctrl);
// The text of the commit packet of a task.
std::string build_commit(const UploadingTask& task);
// The finished file's text, sent whether or not the window layer is linked.
void send_finished_list(Vesto_Upload_Ctrl& ctrl, const std::string& file_text);

}  // namespace bo::svc::upload
