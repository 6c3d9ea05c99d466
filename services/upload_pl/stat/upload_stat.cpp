/*
 * Gathers upload events as counters and as tab-separated detail lines until collect writes them to
 * a buffer and starts over. Recording and collecting share one lock, so an event falls wholly into
 * one collection. Detail lines are built when the event is recorded and therefore show the task as
 * it was then, whatever happens to it before the collection. The order of the columns is the
 * record's format: a reader can tell fields apart only by position.
 */
#include "services/upload_pl/stat/upload_stat.h"

#include <boost/property_tree/ptree.hpp>

#include "common/json/json_put.h"
#include "common/stat/stat_record.h"
#include "common/text/text_convert.h"
#include "services/upload_pl/controller/pallo_upload_ctrl.h"
#include "services/upload_pl/settings/site2_settings.h"
#include "services/upload_pl/task/uploading_task.h"

namespace mev::svc::upload_pl {
namespace {

using bo::common::to_utf8_string;

template <class T>
std::string n(T value) {
  return std::to_string(value);
}

// Lets the JSON helper format the number, so it reads here as that helper writes it; "0" stands in
// when no text can be read back.
std::string double_text(double value) {
  boost::property_tree::wptree t;
  bo::common::json_put_double(t, L"v", value);
  return to_utf8_string(t.get<std::wstring>(L"v", L"0"));
}

// Detail lines go to the product's servers: the upload token stays out of
// them (its field keeps its place as "0").
constexpr char k_token_placeholder[] = "0";

}  // namespace

CStat::~CStat() = default;

// The first two columns of the summary and detail lines. An empty user id becomes "N/A", so the
// column is not blank.
std::string CStat::line_start() {
  const std::string user_id = Pallo_Upload_Ctrl::instance().get_user_id();
  return std::string(k_product_version) + "\t" + (user_id.empty() ? "N/A" : user_id);
}

// Holds the task's lock so that the name, size and times belong together. record_task calls this
// with lock_ held, so the order is the statistics' lock first, then the task's.
std::string CStat::file_detail(const UploadingTask& t) {
  std::lock_guard<std::recursive_mutex> guard(t.lock);
  return line_start() + "\t" + t.item_id_text + "\t" + t.id_time + "\t" + k_token_placeholder +
         "\t" + to_utf8_string(t.file_name) + "\t" + n(t.file_size) + "\t" + n(t.state.load()) +
         "\t" + n(t.error_code.load()) + "\t" + n(t.total_time / 1000) + "\t" +
         double_text(t.average_speed);
}

std::string CStat::info_detail(const UploadingTask& t) {
  std::lock_guard<std::recursive_mutex> guard(t.lock);
  return line_start() + "\t" + t.item_id_text + "\t" + t.id_time + "\t" + k_token_placeholder +
         "\t" + to_utf8_string(t.file_name) + "\t" + n(t.file_size) + "\t" +
         to_utf8_string(t.info.info_title) + "\t" + to_utf8_string(t.info.info_description) + "\t" +
         to_utf8_string(t.info.info_tags) + "\t" + to_utf8_string(t.info.info_category) + "\t" +
         to_utf8_string(t.info.info_mirlet) + "\t" + n(t.state.load()) + "\t" +
         n(t.error_code.load());
}

// An added task is only counted; the other known kinds also leave a detail line. An unknown kind
// changes nothing.
void CStat::record_task(const UploadingTask& task, int kind) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  switch (kind) {
    case k_added: ++added_; return;
    case k_finished:
      ++finished_;
      // A task finished by its digest adds to instant_ and not to bytes_. For example, one such
      // task and one other finished task of 5000 bytes give finished_ 2, instant_ 1 and bytes_
      // 5000.
      if (task.state.load() == k_finished_by_digest) {
        ++instant_;
      } else {
        bytes_ += task.file_size;
      }
      seconds_ += task.total_time / 1000;
      file_details_.push_back(file_detail(task));
      return;
    case k_kind2:
      ++kind2_;
      file_details_.push_back(file_detail(task));
      return;
    case k_cancelled: {
      ++cancelled_;
      const int code = task.error_code.load();
      // These three codes raise cancelled_ alone; any other code raises cancelled_failed_ as well,
      // so cancelled_failed_ is a subset of cancelled_, not a separate total.
      if (code != 301700001 && code != 301700002 && code != 301800000) ++cancelled_failed_;
      file_details_.push_back(file_detail(task));
      return;
    }
    default: return;
  }
}

// An attempt is only counted, while its outcome is counted and described with the metadata. Other
// event numbers, such as 102, are ignored.
void CStat::record_update(int event, const UploadingTask& task) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  switch (event) {
    case k_update_attempt: ++update_attempts_; return;
    case k_update_ok:
      ++update_ok_;
      info_details_.push_back(info_detail(task));
      return;
    case k_update_failed:
      ++update_failed_;
      info_details_.push_back(info_detail(task));
      return;
    default: return;
  }
}

int CStat::collect(Memory_Buffer* buffer) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const bool counted = added_ || finished_ || kind2_ || cancelled_ || cancelled_failed_ ||
                       instant_ || seconds_ || bytes_ || update_attempts_ || update_ok_ ||
                       update_failed_ || reserved_[0] || reserved_[1] || reserved_[2] ||
                       reserved_[3];
  if (counted) {
    std::string line = line_start();
    // Fifteen numbers follow the version and the user, seventeen columns in all. cancelled_failed_
    // comes before instant_ here, unlike in the class, so the declaration order is no guide to the
    // columns. The casts give the list the single element type it needs.
    for (uint64_t v : {uint64_t{added_}, uint64_t{finished_}, uint64_t{kind2_},
                       uint64_t{cancelled_}, uint64_t{cancelled_failed_}, uint64_t{instant_},
                       seconds_, bytes_, uint64_t{update_attempts_}, uint64_t{update_ok_},
                       uint64_t{update_failed_}, uint64_t{reserved_[0]}, uint64_t{reserved_[1]},
                       uint64_t{reserved_[2]}, uint64_t{reserved_[3]}}) {
      line += '\t';
      line += n(v);
    }
    // Reset under the lock that covered the reading, so no event can be counted between the two
    // and lost.
    added_ = finished_ = kind2_ = cancelled_ = instant_ = cancelled_failed_ = 0;
    update_attempts_ = update_ok_ = update_failed_ = 0;
    seconds_ = bytes_ = 0;
    bo::common::append_stat_record(buffer, "mev-upload-pl", line);
  }
  for (const std::string& line : file_details_) {
    bo::common::append_stat_record(buffer, "mev-upload-pl-file-detail", line);
  }
  file_details_.clear();
  for (const std::string& line : info_details_) {
    bo::common::append_stat_record(buffer, "mev-upload-pl-info-detail", line);
  }
  info_details_.clear();
  return 0;
}

}  // namespace mev::svc::upload_pl
