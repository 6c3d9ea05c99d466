/*
 * Gathers usage counts and cleaned copies of task records in memory until write_records() turns
 * them into tab-separated lines in a buffer. The counters belong to the CStat object and have its
 * recursive lock; the two record lists are shared by the process and have a separate mutex.
 * Records are cleaned when they are stored, not when they are written, so the lists never hold the
 * removed values.
 */
#include "services/upload_vs/config/upload_stat.h"

#include "common/io/memory_buffer.h"
#include "common/stat/stat_record.h"

namespace bo::svc::upload {
namespace {

// The record lists have their own process-wide lock.
std::mutex& record_lock() {
  static std::mutex lock;
  return lock;
}
std::vector<Task_Record>& event_list() {
  static std::vector<Task_Record> list;
  return list;
}
std::vector<Task_Record>& completion_list() {
  static std::vector<Task_Record> list;
  return list;
}

// Tabs separate the fields of a record line, so a tab or line break inside a title would shift the
// columns after it: "a\tb" becomes "a b".
std::string one_line(std::string text) {
  for (char& c : text) {
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  }
  return text;
}

// Keeps a column visible when a value is missing. It matters most for the start time:
// record_line() sets no tab while the line is still empty, so an empty first field would lose its
// column.
std::string or_zero(std::string text) { return text.empty() ? "0" : text; }

std::string file_name_part(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Works on its own copy, so the task itself keeps its values. Only the last part of the file path
// is kept, without the folders.
Task_Record record_copy(Task_Record s) {
  s.filename = or_zero(one_line(file_name_part(s.filename)));
  s.title = or_zero(one_line(s.title));
  s.description = or_zero(one_line(s.description));
  s.tags = or_zero(one_line(s.tags));
  s.category = or_zero(one_line(s.category));
  s.copyright = or_zero(one_line(s.copyright));
  s.albums = or_zero(one_line(s.albums));
  // Counted in bytes: a detail of 600 bytes is cut to its first 512.
  if (s.error_detail.size() > CStat::MAX_DETAIL_BYTES)
    s.error_detail.resize(CStat::MAX_DETAIL_BYTES);
  s.error_detail = or_zero(one_line(s.error_detail));
  s.filesize = or_zero(one_line(s.filesize));
  s.errorcode = or_zero(one_line(s.errorcode));
  s.sever = or_zero(one_line(s.sever));
  s.pid = or_zero(one_line(s.pid));
  s.publictype = or_zero(one_line(s.publictype));
  s.starttime = or_zero(one_line(s.starttime));
  // Not turned into "0" like the others: an empty value stays an empty column.
  s.instant_upload = one_line(s.instant_upload);
  // These go to the product's servers: the digest, the session and the
  // upload token identify the user's upload and are never sent.
  s.hash = "0";
  s.sid = "0";
  s.token = "0";
  // Nothing else of the task goes into a record; the copy keeps none of it.
  s.pwd.clear();
  s.plugindata.clear();
  s.thumbnail_path.clear();
  s.duration.clear();
  s.play_url.clear();
  s.fileid.clear();
  s.vid.clear();
  s.timeid.clear();
  return s;
}

}  // namespace

CStat::CStat() { reset(); }

CStat::~CStat() = default;

void CStat::reset() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  for (auto& c : counters_) c = 0;
}

void CStat::add(Counter counter, uint64_t amount) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  counters_[counter] += amount;
}

uint64_t CStat::value(Counter counter) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return counters_[counter];
}

// The order of the calls is the column order of the record, so a field moved or left out shifts
// everything behind it.
std::string CStat::record_line(const Task_Record& c, bool completion) {
  std::string line;
  auto field = [&line](const std::string& text) {
    if (!line.empty()) line += '\t';
    line += text;
  };
  field(c.starttime);
  field(std::to_string(c.timespent));
  field(c.filename);
  field(c.filesize);
  field(c.title);
  field(c.description);
  field(c.tags);
  field(c.category);
  field(c.copyright);
  field(c.albums);
  field(c.errorcode);
  field(c.hash);
  field(c.sever);
  field(c.pid);
  field(c.publictype);
  field(c.sid);
  field(c.token);
  // The time-error text of a copy is always empty and stands right before
  // the detail.
  field(c.error_detail);
  field(c.instant_upload);
  field(std::to_string(c.pause_count));
  field(std::to_string(c.modify_count));
  field(std::to_string(c.start_count));
  field(std::to_string(c.failure_count));
  field(std::to_string(c.failure_class));
  field(VERSION_TEXT);
  // Stands last, so both kinds of record share all the columns before it.
  if (completion) field(std::to_string(c.outcome));
  return line;
}

int CStat::write_records(Memory_Buffer* buffer) {
  if (buffer == nullptr) return -1;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Only these four counters cause a summary. If SHARED alone has risen, no line is written and
    // its count waits for a later collection.
    if (counters_[ADDED] || counters_[COMPLETED] || counters_[REMOVED] ||
        counters_[FAILED_BAD_REPLY]) {
      std::string line = VERSION_TEXT;
      // The columns follow this list, not the enum: SHARED is third here but last there. A new
      // counter has to be added here as well to be written.
      for (Counter c : {ADDED, COMPLETED, SHARED, REMOVED, FAILED_BAD_REPLY, SLOW, MEDIUM, FAST,
                        INSTANT, SECONDS, BYTES, HD, FAILED_OTHER}) {
        line += '\t';
        line += std::to_string(counters_[c]);
      }
      if (!bo::common::append_stat_record(buffer, "mev-upload-vs", line)) return -1;
      // Runs only after the line was stored, so a full buffer loses no counts. It takes lock_ a
      // second time on the same thread, which is why that mutex must be recursive.
      reset();
    }
  }
  // The counter lock has been released by now, so the two locks are never held together here.
  std::lock_guard<std::mutex> guard(record_lock());
  for (const Task_Record& copy : event_list()) {
    if (!bo::common::append_stat_record(buffer, "mev-upload-vs-err", record_line(copy, false))) {
      return -1;
    }
  }
  // The events are dropped only once all of them are in the buffer.
  event_list().clear();
  for (const Task_Record& copy : completion_list()) {
    if (!bo::common::append_stat_record(buffer, "mev-upload-vs-comp", record_line(copy, true))) {
      return -1;
    }
  }
  completion_list().clear();
  return 0;
}

void CStat::record_task(const UploadingTask& task, bool event) { record(task.record(), event); }

void CStat::record(const Task_Record& task, bool event) {
  // The copy is cleaned before the lock is taken, so other threads do not wait for the text work.
  Task_Record copy = record_copy(task);
  std::lock_guard<std::mutex> guard(record_lock());
  auto& list = event ? event_list() : completion_list();
  // Without a collector the lists would only grow; the oldest go first.
  if (list.size() >= MAX_RECORDS) list.erase(list.begin());
  list.push_back(std::move(copy));
}

}  // namespace bo::svc::upload
