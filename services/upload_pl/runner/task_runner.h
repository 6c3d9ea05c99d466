#pragma once
// The threads of one upload: the main thread that walks the task through
// the gateway protocol (upload request, progress query, piece loop, finish),
// the digest thread that hashes the whole file, and the piece threads that
// send one piece each, at most three at a time. The threads share the task
// through a shared pointer, so a task dropped from the list stays valid
// until its last thread ends.
//
// While the gateway cannot be reached or fails, a run does not fail: it
// waits (Gateway_Wait) and tries again from the progress query, which tells
// which pieces the gateway holds, until a step gets through or the wait has
// lasted upload_give_up_ms; then it fails with the code of the last
// failure, and a start resumes it with its token.

#include <memory>

namespace mev::svc::upload_pl {

class Gateway_Calls;
class UploadingTask;

// One run of the task (started by a start attempt or a cancel).
// counted: the start attempt already counted the thread as live; a thread
// started to carry out a cancel counts itself.
void run_main_thread(std::shared_ptr<UploadingTask> task, bool counted);
void run_md5_thread(std::shared_ptr<UploadingTask> task);
void run_piece_thread(std::shared_ptr<UploadingTask> task);

// The completion check of the piece loop: whether the gateway holds every
// piece (unknown when its progress query failed).
enum class All_Sent { no, yes, unknown };
All_Sent check_all_sent(UploadingTask& task, Gateway_Calls& g);

}  // namespace mev::svc::upload_pl
