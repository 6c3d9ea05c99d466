#pragma once
// The threads of one upload: the main thread that walks the task through
// the gateway protocol (upload request, progress query, piece loop, finish),
// the digest thread that hashes the whole file, and the piece threads that
// send one piece each, at most three at a time. The threads share the task
// through a shared pointer, so a task dropped from the list stays valid
// until its last thread ends.

#include <memory>

namespace mev::svc::upload_pl {

class UploadingTask;

// One run of the task (started by a start attempt or a cancel).
// counted: the start attempt already counted the thread as live; a thread
// started to carry out a cancel counts itself.
void run_main_thread(std::shared_ptr<UploadingTask> task, bool counted);
void run_md5_thread(std::shared_ptr<UploadingTask> task);
void run_piece_thread(std::shared_ptr<UploadingTask> task);

// The completion check of the piece loop: true when the gateway holds
// every piece.
bool check_all_sent(UploadingTask& task);

}  // namespace mev::svc::upload_pl
