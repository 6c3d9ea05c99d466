#pragma once
// What an uploading row tells of its task besides the state picture and
// the progress bar, alike on both site pages: how fast the server takes the
// bytes (the figure the upload service counts from what the server
// acknowledged), that the task waits for a server it cannot reach (and
// retries by itself), or that it failed and why. A failed task is listed
// under 上传失败 as well, above the videos the site lists there, until it
// runs again or is removed; 开始 on that tab starts it again. UI thread
// only.

#include <QString>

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

// Columns 4 and 5 of an uploading row (and the tips of columns 1, 4 and 5):
// the speed; "等待重连" with why; or "失败" with why, which the progress bar
// shows in place of its percentage.
void showTaskCondition(QStandardItemModel* model, int row, const TaskCondition& condition);

// Why a task failed, from the error code its service reported: the first
// site's codes of a task ("109", "115", ...), the second site's nine-digit
// codes by their family (the first three digits).
QString firstSiteFailureReason(int errorCode);
QString secondSiteFailureReason(int64_t errorCode);
// What a waiting task's row says when the service gave no reason.
QString waitingReason();

// The failed tasks of a page, kept so that they are listed again whenever
// the failed table is emptied and filled anew (a refresh, another page of
// the site's listing). Their rows carry UploadRoleFailedTask in column 15.
class Failed_Task_Rows {
 public:
  struct Task {
    QString title;
    QString reason;
  };

  // Lists the task (or updates its row) at the top of table.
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
