#pragma once
// The parallel slice workers of a task: each asks the upload server for a
// slice, reads it from the file, sends it with its CRC-32, and takes the
// next slice from the answer, over its own keep-alive connection. The last
// worker to end decides what becomes of the task.

#include "services/upload_vs/tasks/uploading_task.h"
#include "services/upload_vs/transfer/gateway_answer.h"

namespace bo::svc::upload {

class Vesto_Upload_Ctrl;

inline constexpr unsigned MAX_SLICE_WORKERS = 8;
inline constexpr unsigned DEFAULT_SLICE_WORKERS = 3;

// Announces the file (or resumes it) and starts the workers; false when
// the workers did not start.
bool start_slice_threads(const Task_Ptr& task, Vesto_Upload_Ctrl& ctrl);
// One worker: the transfer loop, then its share of ending the task.
void slice_thread(Task_Ptr task, Vesto_Upload_Ctrl& ctrl);
// A worker's share of ending the task; the last one finishes it.
void end_slice_worker(const Task_Ptr& task, Vesto_Upload_Ctrl& ctrl);
// The last worker's end of the run: the other threads joined, then the
// end decided and carried out.
void conclude_run(const Task_Ptr& task, Vesto_Upload_Ctrl& ctrl);
// The transfer loop; true when this worker saw the upload finished.
bool upload_slices(UploadingTask& task, Slice_Assignment& assignment, Vesto_Upload_Ctrl& ctrl);

}  // namespace bo::svc::upload
