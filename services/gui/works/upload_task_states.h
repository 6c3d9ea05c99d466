#pragma once
// What an uploading row tells of its task besides the state picture and
// the progress bar, alike on both site pages, in its 速度/状态 column: how
// fast the server takes the bytes (the figure the upload service counts
// from what the server acknowledged), that the task waits for a server it
// cannot reach (and in how many seconds it tries again), that it is
// paused, or that it failed and why. A failed task is listed under 上传失败
// as well, with its reason in that table's 失败原因 column, above the
// videos the site lists there, until it runs again or is removed; 开始 on
// that tab starts it again. UI thread only.

#include <QString>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class QStandardItemModel;
class QTableViewWithPageNumber;

namespace upload_page {

// What an upload service reported of one task, as far as this row shows.
struct TaskCondition {
  enum Kind {
    Idle,     // nothing to tell (queued, paused, checking)
    Moving,   // bytes go to the server
    Waiting,  // the server cannot be reached; the service retries by itself
    Paused,   // stopped by the person (or stopping)
    Failed,   // given up, with a reason
  };
  Kind kind = Idle;
  int64_t bytes_per_second = 0;  // Moving
  QString reason;                // Waiting and Failed
  int64_t retry_in_s = 0;        // Waiting: when the service tries again (0: not told)
};

// The speed text of the uploading tables: below 1024 "%1B/S", below 1024
// KiB "%1KB/S", else "%1MB/S", in whole units.
QString speedText(int64_t bytesPerSecond);

// The words of column 5 of an uploading row: the speed; "等待重连" and the
// seconds to the next try; "已暂停"; or "失败：" and why.
QString conditionText(const TaskCondition& condition);
// Column 5 of an uploading row, with the reason as the tip of columns 1
// and 5 (a failure's also of column 4).
void showTaskCondition(QStandardItemModel* model, int row, const TaskCondition& condition);

// Why a task failed, from the error code its service reported: the first
// site's codes of a task ("109", "115", ...; a refusal of the login's
// access token, which the service notes as "token_expired:", says to log
// in again, and an answer that never ended, noted "answer_trickled", says
// so), the second site's nine-digit codes by their family (the first three
// digits).
QString firstSiteFailureReason(int errorCode, const std::string& note = std::string());
// A second-site file that could not be read is named (file: its path).
QString secondSiteFailureReason(int64_t errorCode, const QString& file = QString());
// What a waiting task's row says when the service gave no reason.
QString waitingReason();
// Why a task of either site failed when its file changed during its upload
// (开始 uploads it as it is now) or was removed.
QString fileChangedReason();
QString fileRemovedReason();
// Why a task of either site failed when a server began an answer and
// never ended it.
QString endlessAnswerReason();

// The tasks the person paused on a page, shown paused from the click on:
// the services take a moment to stop (a first-site task finishes the
// slices in flight and reports "finishing" meanwhile, a second-site task
// "stop requested"), and a report sent before the pause took may still
// come. A mark lasts until the service reports the task paused, or
// reports it otherwise, or for a bound.
class Pause_Marks {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds BOUND{30};

  void mark(const std::string& id, Clock::time_point now = Clock::now());
  void clear(const std::string& id) { m_marks.erase(id); }
  void clearAll() { m_marks.clear(); }
  bool marked(const std::string& id, Clock::time_point now = Clock::now()) const;

 private:
  std::map<std::string, Clock::time_point> m_marks;
};

// Marks the tasks and shows their rows of the uploading table paused at
// once (a failed task's row stays as it is: it is not running).
void showPausedAtOnce(QTableViewWithPageNumber* uploading, Pause_Marks& marks,
                      const std::vector<std::string>& ids);

// The failed tasks of a page, kept so that they are listed again whenever
// the failed table is emptied and filled anew (a refresh, another page of
// the site's listing). Their rows carry UploadRoleFailedTask in column 15.
class Failed_Task_Rows {
 public:
  struct Task {
    QString title;
    QString reason;
  };

  // Lists the task (or updates its row) at the top of table; a null table
  // (one that shows no tasks now) gets the row when it is restored.
  void put(QTableViewWithPageNumber* table, const std::string& id, const Task& task);
  // Takes the task off the list and its row off table; false when it was
  // not listed.
  bool remove(QTableViewWithPageNumber* table, const std::string& id);
  // After table was emptied: the tasks' rows again, at its top.
  void restore(QTableViewWithPageNumber* table) const;
  void clear() { m_tasks.clear(); }
  bool holds(const std::string& id) const { return m_tasks.count(id) > 0; }
  std::size_t size() const { return m_tasks.size(); }

  // The row of a listed task in table; -1 for none.
  static int rowOf(QTableViewWithPageNumber* table, const std::string& id);
  // Whether a row of table is one of these tasks (not a video of the site).
  static bool isTaskRow(QTableViewWithPageNumber* table, int row);

 private:
  static void fillRow(QTableViewWithPageNumber* table, int row, const std::string& id,
                      const Task& task);

  std::map<std::string, Task> m_tasks;
};

}  // namespace upload_page
