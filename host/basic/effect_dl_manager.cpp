#include "host/basic/effect_dl_manager.h"

#include <dirent.h>
#include <stdio.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <vector>

#include "common/config/settings_catalogue.h"
#include "common/effects/effect_catalogue.h"
#include "common/effects/effect_pack_failure.h"
#include "common/fs/data_folders.h"
#include "common/fs/digest.h"
#include "common/fs/dir_tree.h"
#include "common/fs/directories.h"
#include "common/fs/file_utils.h"
#include "common/fs/path_utils.h"
#include "common/io/memory_buffer.h"
#include "common/io/memory_io.h"
#include "common/json/json_document.h"
#include "common/log/log_manager.h"
#include "common/net/http_client.h"
#include "common/text/text_convert.h"
#include "common/text/text_helpers.h"
#include "common/version/version.h"
#include "common/webapi/curl_wrapper.h"
#include "common/zip/zip_utils.h"
#include "host/basic/client_info.h"
#include "host/basic/config.h"
#include "host/basic/effect_offer_record.h"
#include "host/basic/effect_pack_transfer.h"

namespace mev::svc::basic {
namespace {

using bo::common::LM_ERROR;
using bo::common::LM_INFO;
using bo::common::LM_WARNING;

constexpr uint32_t k_reply_buffer_bytes = 8192;

// The window plug-in's version in the module list: the run of digits and
// dots after "mev_gui=".
std::string gui_version(const std::string& query) {
  const std::size_t at = query.find("mev_gui=");
  if (at == std::string::npos) return std::string();
  std::size_t end = at + 8;
  while (end < query.size() && ((query[end] >= '0' && query[end] <= '9') || query[end] == '.'))
    ++end;
  return query.substr(at + 8, end - at - 8);
}

// Outside the range when below a minimum or above a maximum that parse as
// versions (compared part by part); a bound that does not parse is no bound.
bool version_in_range(const std::string& version, const std::string& minimum,
                      const std::string& maximum) {
  Version v;
  if (v.parse(version) != 0) return true;
  Version low;
  if (low.parse(minimum) == 0 && v < low) return false;
  Version high;
  if (high.parse(maximum) == 0 && high < v) return false;
  return true;
}

int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

int64_t pack_cap() {
  return std::max<int64_t>(1, bo::config::setting_int(bo::config::settings::effect_pack_max_bytes));
}

// The bytes one offer may fetch over all its attempts: the setting, or
// twice the pack's size, or the cap while the size is not known.
int64_t offer_budget(int64_t size) {
  const int64_t set = bo::config::setting_int(bo::config::settings::effect_pack_offer_max_bytes);
  if (set > 0) return set;
  return size > 0 ? std::min(2 * size, 2 * pack_cap()) : pack_cap();
}

int64_t start_limit() {
  return std::max<int64_t>(
      0, bo::config::setting_int(bo::config::settings::effect_pack_start_max_bytes));
}

int64_t day_limit() {
  return std::max<int64_t>(
      0, bo::config::setting_int(bo::config::settings::effect_pack_day_max_bytes));
}

// The pause after the n-th failure in a row (n from 1): doubled each time.
int64_t grown_pause(const Effect_DL_Manager::Timings& timings, int n) {
  const int shift = std::clamp(n - 1, 0, 30);
  return std::min(timings.backoff_max_ms, timings.backoff_first_ms << shift);
}

int attempts_allowed() {
  return static_cast<int>(std::clamp<int64_t>(
      bo::config::setting_int(bo::config::settings::effect_pack_attempts, 5), 1, 1000));
}

// The size of a regular file, 0 for anything else.
int64_t regular_size(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : 0;
}

// Tells the window plug-in (through the configuration) why the pack could
// not be used, and when a bound's hold ends (ms since 1970; 0 for none);
// empty when nothing failed.
void publish_failure(const std::string& word, int64_t retry_at_ms = 0) {
  Config::instance().set_effect_pack_failure(
      bo::common::to_wide(word), retry_at_ms > 0 ? std::to_wstring(retry_at_ms) : std::wstring());
}

// Whether the configuration says that a bound holds the packs off.
bool bound_published() {
  const std::string word = bo::common::to_utf8_string(Config::instance().effect_pack_failure());
  return word == bo::effects::pack_failure::start_bound ||
         word == bo::effects::pack_failure::day_bound;
}

// Why an unpack failed, naming the setting that refused the pack; the
// word of effect_pack_failure.h when the pack itself is at fault, null
// when the disk is.
const char* unzip_failure(const bo::utils::Unzip_Report& report, std::string* why) {
  using bo::utils::Unzip_Error;
  const auto limit = [&](const bo::config::Setting& setting) {
    *why = std::string(setting.name) + " (" + std::to_string(bo::config::setting_int(setting)) +
           ") refuses it: " + report.detail;
    return bo::effects::pack_failure::too_large;
  };
  switch (report.error) {
    case Unzip_Error::entry_too_large:
      return limit(bo::config::settings::effect_pack_max_entry_bytes);
    case Unzip_Error::total_too_large:
      return limit(bo::config::settings::effect_pack_max_total_bytes);
    case Unzip_Error::too_many_entries: return limit(bo::config::settings::effect_pack_max_entries);
    case Unzip_Error::disk_full: *why = "the disk is full: " + report.detail; return nullptr;
    case Unzip_Error::write_failed:
    case Unzip_Error::cancelled: *why = "it cannot be written: " + report.detail; return nullptr;
    default:
      *why = "the pack is damaged: " + report.detail;
      return bo::effects::pack_failure::damaged;
  }
}

// The catalogues of required that names lacks, as a line for the log;
// the refusal's word (and why) when there are some.
const char* lacking(const std::vector<std::string>& names_present, const std::string& live,
                    std::string* why) {
  std::string missing;
  for (const std::string& name : bo::effects::catalogues_required(live)) {
    if (std::find(names_present.begin(), names_present.end(), name) != names_present.end())
      continue;
    missing += (missing.empty() ? "" : ", ") + name;
  }
  if (missing.empty()) return nullptr;
  *why = "it lacks " + missing +
         (bo::effects::catalogue_files(live).empty() ? ", which a first pack must hold"
                                                     : ", which the current effects have");
  return bo::effects::pack_failure::incomplete;
}

// The unpacked tree lacks a catalogue the new effects need (one that its
// directory named as a folder, say).
const char* catalogues_left_out(const std::string& unpacked, const std::string& live,
                                std::string* why) {
  return lacking(bo::effects::catalogue_files(unpacked), live, why);
}

// Whether the archive's directory holds every catalogue the new effects
// need; the refusal's word (and why) when not.
const char* missing_catalogues(const std::string& archive, const std::string& live,
                               std::string* why) {
  std::vector<bo::utils::Zip_Entry_Info> entries;
  bo::utils::Unzip_Report report;
  if (bo::utils::zip_file_entries(archive, &entries, &report) != 0) {
    *why = "the pack is damaged: " + report.detail;
    return bo::effects::pack_failure::damaged;
  }
  // The files at the top of the pack's "effects" folder.
  std::vector<std::string> names;
  for (const bo::utils::Zip_Entry_Info& entry : entries) {
    std::string relative;
    if (!bo::utils::safe_entry_path(entry.name, relative) || relative.rfind("effects/", 0) != 0)
      continue;
    const std::string name = relative.substr(8);
    if (!name.empty() && name.find('/') == std::string::npos && entry.name.back() != '/')
      names.push_back(name);
  }
  return lacking(names, live, why);
}

// A rename where both folders lie on one file system; a copy and a removal
// across two.
int move_folder(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return 0;
  if (errno != EXDEV) return -1;
  if (bo::utils::dir_copy_tree(from, to) != 0) {
    bo::utils::dir_remove_tree(to);
    return -1;
  }
  bo::utils::dir_remove_tree(from);
  return 0;
}

// The names in folder that begin with prefix.
std::vector<std::string> names_with_prefix(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return names;
  while (const struct dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name.rfind(prefix, 0) == 0) names.push_back(name);
  }
  return names;
}

bo::utils::Unzip_Options pack_limits() {
  using namespace bo::config;
  bo::utils::Unzip_Options options;
  options.max_entry_bytes = static_cast<uint64_t>(
      std::max<int64_t>(1, setting_int(settings::effect_pack_max_entry_bytes)));
  options.max_total_bytes = static_cast<uint64_t>(
      std::max<int64_t>(1, setting_int(settings::effect_pack_max_total_bytes)));
  options.max_entries =
      static_cast<uint64_t>(std::max<int64_t>(1, setting_int(settings::effect_pack_max_entries)));
  return options;
}

}  // namespace

Effect_DL_Manager::Effect_DL_Manager() {
  set_name("effect-download");
  set_tree_mover(nullptr);
}

Effect_DL_Manager::~Effect_DL_Manager() { stop(0); }

void Effect_DL_Manager::set_sender(Sender sender) {
  worker_.set_sender(sender);
  unpack_worker_.set_sender(std::move(sender));
}

void Effect_DL_Manager::set_timings(const Timings& timings) {
  std::lock_guard<std::mutex> guard(worker_.mutex());
  timings_ = timings;
}

Effect_DL_Manager::Timings Effect_DL_Manager::timings() const {
  std::lock_guard<std::mutex> guard(worker_.mutex());
  return timings_;
}

void Effect_DL_Manager::set_tree_mover(Tree_Mover mover) {
  if (!mover) mover = move_folder;
  std::lock_guard<std::mutex> guard(worker_.mutex());
  mover_ = std::move(mover);
}

void Effect_DL_Manager::set_step_hook(Step_Hook hook) {
  std::lock_guard<std::mutex> guard(worker_.mutex());
  hook_ = std::move(hook);
}

void Effect_DL_Manager::step(const char* name) const {
  Step_Hook hook;
  {
    std::lock_guard<std::mutex> guard(worker_.mutex());
    hook = hook_;
  }
  if (hook) hook(name);
}

std::string Effect_DL_Manager::staging_folder() {
  return bo::utils::path_join_utf8(bo::utils::app_data_folder_utf8(), "effect_temp");
}

std::string Effect_DL_Manager::staged_pack_path() {
  return bo::utils::path_join_utf8(staging_folder(), "effects.zip");
}

std::string Effect_DL_Manager::partial_pack_path() {
  return bo::utils::path_join_utf8(staging_folder(), "effects.zip.part");
}

std::string Effect_DL_Manager::offer_record_path() {
  return bo::utils::path_join_utf8(staging_folder(), "offer.json");
}

std::string Effect_DL_Manager::live_folder() {
  return bo::utils::path_join_utf8(bo::utils::app_data_folder_utf8(), "effects");
}

int Effect_DL_Manager::start() {
  if (state() == STARTED) return 0;
  {
    std::lock_guard<std::mutex> work(work_lock_);
    start_fetched_ = 0;
    own_faults_ = 0;
    // A start has its bytes again; the query says whether the day's are
    // spent.
    if (bo::common::to_utf8_string(Config::instance().effect_pack_failure()) ==
        bo::effects::pack_failure::start_bound)
      publish_failure("");
  }
  worker_.start();
  if (unpack_worker_.start()) unpack_worker_.post([this] { clean_leftovers(); });
  set_state(STARTED);
  return 0;
}

void Effect_DL_Manager::begin_stop() {
  if (state() != STARTED) return;
  set_state(STOPPING);
  worker_.request_stop();
  unpack_worker_.request_stop();
}

int Effect_DL_Manager::stop(int) {
  if (state() == STOPPED) return 0;
  set_state(STOPPED);
  // The query and the unpack may each wait for the other's work lock: both
  // are told before either is joined.
  worker_.request_stop();
  unpack_worker_.request_stop();
  unpack_worker_.stop();
  worker_.stop();
  std::lock_guard<std::mutex> guard(worker_.mutex());
  query_queued_ = false;
  return 0;
}

void Effect_DL_Manager::send_result(int status, const char* md5) {
  unpack_worker_.send("service-name.gui.download_effect_result", 0, status,
                      reinterpret_cast<std::intptr_t>(md5));
}

int Effect_DL_Manager::download_effect(bool post) {
  if (!post) {
    int status = 0;
    std::string md5;
    int64_t wait_ms = 0;
    const int result = query(&status, &md5, &wait_ms);
    if (result == retry_later && status == HELD) send_result(HELD, nullptr);
    if (result != 0) return -1;
    send_result(status, status == REFUSED ? nullptr : md5.c_str());
    return 0;
  }
  {
    // One query at a time is enough: it asks until it is answered.
    std::lock_guard<std::mutex> guard(worker_.mutex());
    if (query_queued_) return 0;
    query_queued_ = true;
  }
  if (worker_.post([this] { query_until_answered(); })) return 0;
  std::lock_guard<std::mutex> guard(worker_.mutex());
  query_queued_ = false;
  return -1;
}

// A server that is slow, away or answers nonsense is asked again, with
// pauses that grow so that a server long away is not pressed; a pack whose
// download failed is asked for again when its pause (kept from one start
// to the next) is over.
void Effect_DL_Manager::query_until_answered() {
  int pause_ms = std::max(1, timings().retry_first_ms);
  // The window plug-in hears of a hold once, when it begins.
  bool held = false;
  for (;;) {
    int status = -1;
    std::string md5;
    int64_t wait_ms = 0;
    const int result = query(&status, &md5, &wait_ms);
    const bool answered = result == 0;
    if (answered && status != REPLY_UNREADABLE) {
      // Free before the answer goes out: whoever it reaches may ask again
      // at once, and that request must not be taken for this one.
      {
        std::lock_guard<std::mutex> guard(worker_.mutex());
        query_queued_ = false;
      }
      send_result(status, status == REFUSED ? nullptr : md5.c_str());
      return;
    }
    if (result == retry_later) {
      if (status == HELD && !held) send_result(HELD, nullptr);
      held = status == HELD;
      if (!worker_.pause(static_cast<int>(std::clamp<int64_t>(wait_ms, 1, INT32_MAX)))) break;
      continue;
    }
    held = false;
    if (answered) send_result(status, md5.c_str());
    bo_log(LM_INFO, "Effect_DL_Manager::query: no effect pack yet, asking again in %d ms\n",
           pause_ms);
    if (!worker_.pause(pause_ms)) break;
    pause_ms = std::min(pause_ms * 2, std::max(pause_ms, timings().retry_max_ms));
  }
  std::lock_guard<std::mutex> guard(worker_.mutex());
  query_queued_ = false;
}

int Effect_DL_Manager::query(int* status_out, std::string* md5_out, int64_t* wait_ms) {
  std::lock_guard<std::mutex> work(work_lock_);
  const std::string address = Config::effect_query_address();
  Memory_Buffer reply(nullptr, k_reply_buffer_bytes, 1);
  bo::common::Memory_Io stream(&reply);
  bo::common::WinInet_Http client;
  const int timeout_ms = timings().timeout_ms;
  client.set_timeouts(timeout_ms, timeout_ms, timeout_ms);
  if (!worker_.attach(&client)) return -1;
  const int result = client.get(bo::common::to_wide(address), &stream, max_reply_bytes);
  worker_.detach();
  if (result != 0 || reply.length() == 0) {
    bo_log(LM_WARNING, "effects: download_effects_file: failed.[result=%d] from %s\n", result,
           address.c_str());
    return -1;
  }

  int status = evaluate(reply.str());
  if (status == DOWNLOAD_NEEDED) {
    bo::utils::create_directories(staging_folder());
    status = fetch_offer(wait_ms);
    if (status < 0) return -1;
    if (status == DOWNLOAD_NEEDED || status == HELD) {
      *status_out = status;
      return retry_later;
    }
  }
  *status_out = status;
  *md5_out = md5_;
  return 0;
}

int Effect_DL_Manager::evaluate(const std::string& body) {
  bo::common::Json_Document document;
  if (!document.parse_narrow(body) || !bo::common::json_select_narrow("strategies", document))
    return REPLY_UNREADABLE;
  do {
    minimum_ = bo::common::json_get_string_narrow("arominver", document);
    maximum_ = bo::common::json_get_string_narrow("aromaxver", document);
    effect_version_ = bo::common::json_get_string_narrow("effectver", document);
    url_ = bo::common::json_get_string_narrow("url", document);
    md5_ = bo::common::json_get_string_narrow("filemd5", document);
    strategy_seen_ = true;
  } while (document.next());

  const std::string staged = staged_pack_path();
  if (bo::utils::path_exists(staged) && bo::utils::file_md5_hex(staged) == md5_) {
    bo_log(LM_INFO, "effects:zip file exist\n");
    return ALREADY_STAGED;
  }
  const std::string version = gui_version(bo::utils::client_info_query(true, worker_.sender()));
  if (!version.empty()) {
    bo_log(LM_INFO, "effects:gui_version is %s, config version[%s, %s]\n", version.c_str(),
           minimum_.c_str(), maximum_.c_str());
    if (!version_in_range(version, minimum_, maximum_)) {
      bo_log(LM_INFO, "effects: version is invalid\n");
      return VERSION_OUT_OF_RANGE;
    }
    bo_log(LM_INFO, "effects: version is valid\n");
  }
  return DOWNLOAD_NEEDED;
}

int Effect_DL_Manager::fetch_offer(int64_t* wait_ms) {
  using bo::effects::pack_failure::digest;
  const std::string record_path = offer_record_path();
  const std::string part = partial_pack_path();
  const std::string offer = bo::webapi::url_for_log(url_);
  const Timings timings = this->timings();
  Effect_Offer_Record record = Effect_Offer_Record::load(record_path);
  if (!record.is_offer(url_, md5_)) {
    bo_log(LM_INFO, "effects: the server offers %s (MD5 %s)\n", offer.c_str(), md5_.c_str());
    record.start_offer(url_, md5_);
    bo::utils::path_remove(part);
    publish_failure("");
    record.save(record_path);
  }
  if (const Effect_Offer_Record::Refusal* refused = record.refusal(md5_)) {
    bo_log(LM_INFO, "effects: the pack %s was refused before (%s): it is not fetched again\n",
           md5_.c_str(), refused->reason.c_str());
    record.refuse(md5_, refused->reason.c_str());
    record.save(record_path);
    publish_failure(refused->reason);
    return REFUSED;
  }
  if (md5_.empty() && !record.given_up) {
    bo_log(LM_ERROR,
           "effects: the offer of %s gives no MD5, so its pack could never be verified: it is "
           "not fetched\n",
           offer.c_str());
    record.given_up = true;
    record.failure = digest;
    record.save(record_path);
  }
  if (record.given_up) {
    bo_log(LM_INFO,
           "effects: the offer of %s (MD5 %s) was given up (%s): nothing is fetched until the "
           "server offers another pack\n",
           offer.c_str(), md5_.c_str(), record.failure.c_str());
    publish_failure(record.failure);
    return REFUSED;
  }
  const int64_t now = now_ms();
  // The record may have been written under another clock, or damaged: no
  // pause in it lasts longer than the longest this component sets.
  if (record.retry_at_ms > now + timings.backoff_max_ms) {
    bo_log(LM_INFO,
           "effects: the pause in %s ends %lld ms from now, longer than any this program sets: "
           "it ends in %lld ms\n",
           record_path.c_str(), static_cast<long long>(record.retry_at_ms - now),
           static_cast<long long>(timings.backoff_max_ms));
    record.retry_at_ms = now + timings.backoff_max_ms;
    record.save(record_path);
  }
  if (record.roll_day(now, k_day_ms)) record.save(record_path);
  if (record.retry_at_ms > now) {
    *wait_ms = record.retry_at_ms - now;
    bo_log(LM_INFO, "effects: the pack's download failed %d times; the next try in %lld ms\n",
           record.failures, static_cast<long long>(*wait_ms));
    return DOWNLOAD_NEEDED;
  }
  // Whatever the server offers, its packs cost at most so much in a start
  // and in a day.
  const int64_t start_left = start_limit() - start_fetched_;
  const int64_t day_left = day_limit() - record.day_fetched;
  if (start_left <= 0 || day_left <= 0) {
    // Both spent: the day's hold lasts longer than the start.
    hold_for_bound(day_left > 0, record, wait_ms);
    return HELD;
  }
  // The hold is over: the panels no longer wait for a time gone.
  if (bound_published()) publish_failure("");

  // One pack may cost at most its budget, whatever comes.
  const int64_t budget = offer_budget(record.size);
  const auto give_up = [&](const char* reason, const char* why) -> int {
    record.given_up = true;
    record.failure = reason;
    record.validator.clear();
    bo::utils::path_remove(part);
    record.save(record_path);
    publish_failure(reason);
    bo_log(LM_ERROR,
           "effects: the offered pack %s (MD5 %s) is given up after %d failed downloads and "
           "%lld bytes (%s): nothing more is fetched until the server offers another pack\n",
           offer.c_str(), md5_.c_str(), record.failures, static_cast<long long>(record.fetched),
           why);
    return REFUSED;
  };
  // A download that failed is tried again after a pause. Only the server's
  // faults count against the offer, and they make the pause grow; one that
  // got further than ever goes on soon; the program's own (a full disk, a
  // refused write) make a pause of their own grow until the pack can be
  // stored. The server's faults are logged as warnings, being tried again;
  // giving the offer up is the error.
  enum class Fault { server, server_restart, progressed, own };
  const auto failed = [&](const char* reason, Fault fault) -> int {
    record.failure = reason;
    int64_t pause = timings.attempt_pause_ms;
    if (fault == Fault::server || fault == Fault::server_restart) {
      ++record.failures;
      if (record.failures >= attempts_allowed()) return give_up(reason, "effect_pack_attempts");
      if (fault == Fault::server) pause = grown_pause(timings, record.failures);
    } else if (fault == Fault::own) {
      pause = grown_pause(timings, ++own_faults_);
    }
    if (record.fetched >= offer_budget(record.size))
      return give_up(reason, "effect_pack_offer_max_bytes");
    record.retry_at_ms = now_ms() + pause;
    record.save(record_path);
    *wait_ms = std::max<int64_t>(1, pause);
    if (fault == Fault::own) {
      bo_log(LM_INFO,
             "effects: the pack could not be stored (%s), which does not count against the "
             "offer; the next try in %lld ms\n",
             reason, static_cast<long long>(pause));
    } else if (fault == Fault::progressed) {
      bo_log(LM_INFO, "effects: the download got further (%s); it goes on in %lld ms\n", reason,
             static_cast<long long>(pause));
    } else {
      bo_log(LM_INFO, "effects: download %d of %d failed (%s); the next in %lld ms\n",
             record.failures, attempts_allowed(), reason, static_cast<long long>(pause));
    }
    return DOWNLOAD_NEEDED;
  };
  if (record.fetched >= budget)
    return give_up(bo::effects::pack_failure::network, "effect_pack_offer_max_bytes");

  Pack_Transfer_Request request;
  request.url = url_;
  request.part_path = part;
  request.resume_from = regular_size(part);
  request.validator = record.validator;
  request.pack_limit = pack_cap();
  request.fetch_limit = std::min({budget - record.fetched, start_left, day_left});
  request.connect_ms = timings.timeout_ms;
  request.stall_ms = timings.timeout_ms;
  request.stopping = [this] { return worker_.stopping(); };
  int tenth = -1;
  request.progress = [&](int64_t have, int64_t size) {
    const int now_tenth = size > 0 ? static_cast<int>(have * 10 / size) : -1;
    if (now_tenth <= tenth) return;
    tenth = now_tenth;
    bo_log(LM_INFO, "effects:downloading...[%d,%d%%] \n", record.failures, now_tenth * 10);
  };
  if (request.resume_from > 0)
    bo_log(LM_INFO, "effects: the pack's download goes on from byte %lld\n",
           static_cast<long long>(request.resume_from));
  bo_log(LM_INFO, "effects:[%d]downloading...\n", record.failures);
  const Pack_Transfer_Result got = transfer_pack(request);
  record.count_fetched(got.received, now_ms());
  start_fetched_ += got.received;
  if (got.size >= 0) record.size = got.size;
  if (got.status >= 200 && got.status <= 299) record.validator = got.validator;
  if (got.restarted)
    bo_log(LM_INFO, "effects: the server sent the whole pack again instead of its rest\n");

  using End = Pack_Transfer_Result::End;
  if (got.end != End::disk_full && got.end != End::write_failed) own_faults_ = 0;
  switch (got.end) {
    case End::complete: {
      const std::string have = bo::utils::file_md5_hex(part);
      if (!md5_.empty() && bo::utils::stricmp(have.c_str(), md5_.c_str()) == 0) {
        if (!bo::utils::rename_file(part, staged_pack_path())) {
          bo_log(LM_ERROR, "effects: the downloaded pack cannot be moved into place\n");
          return failed(bo::effects::pack_failure::storage, Fault::own);
        }
        bo_log(LM_INFO, "effects:download finished\n");
        record.retry_at_ms = 0;
        record.validator.clear();
        record.save(record_path);
        return DOWNLOADED;
      }
      bo_log(LM_WARNING,
             "effects: the pack's MD5 %s does not match the offered %s: the %lld bytes are "
             "deleted\n",
             have.c_str(), md5_.c_str(), static_cast<long long>(got.part_bytes));
      bo::utils::path_remove(part);
      record.validator.clear();
      return failed(digest, Fault::server);
    }
    case End::stopped: record.save(record_path); return -1;
    case End::pack_limit:
      bo_log(LM_ERROR, "effects: the pack is over effect_pack_max_bytes (%lld): %s\n",
             static_cast<long long>(request.pack_limit), got.detail.c_str());
      return give_up(bo::effects::pack_failure::too_large, "effect_pack_max_bytes");
    case End::fetch_limit: {
      if (budget - (record.fetched - got.received) > std::min(start_left, day_left)) {
        // The start's or the day's bound ended it: what is left of it is
        // less than the next block, and spent. The partial file waits.
        // When both end here, the day's hold is the longer.
        const bool start_bound = start_left < day_left;
        if (start_bound) {
          start_fetched_ = std::max(start_fetched_, start_limit());
        } else {
          record.day_fetched = std::max(record.day_fetched, day_limit());
        }
        record.save(record_path);
        hold_for_bound(start_bound, record, wait_ms);
        return HELD;
      }
      bo_log(LM_ERROR,
             "effects: %lld bytes fetched for this offer reach effect_pack_offer_max_bytes "
             "(%lld)\n",
             static_cast<long long>(record.fetched), static_cast<long long>(budget));
      const std::string reason =
          record.failure.empty() ? bo::effects::pack_failure::network : record.failure;
      return give_up(reason.c_str(), "effect_pack_offer_max_bytes");
    }
    case End::disk_full:
      bo_log(LM_ERROR, "effects: the disk is full: %s\n", got.detail.c_str());
      return failed(bo::effects::pack_failure::disk_full, Fault::own);
    case End::write_failed:
      bo_log(LM_ERROR, "effects: the pack cannot be written: %s\n", got.detail.c_str());
      return failed(bo::effects::pack_failure::storage, Fault::own);
    case End::wrong_part:
      // What the partial file holds can no longer be trusted to continue.
      bo_log(LM_WARNING,
             "effects: the pack's server answered with a part not asked for (%s): the download "
             "starts again from the first byte\n",
             got.detail.c_str());
      bo::utils::path_remove(part);
      record.validator.clear();
      return failed(bo::effects::pack_failure::network, Fault::server_restart);
    case End::http_error:
      bo_log(LM_WARNING, "effects: the pack's server answered %d%s%s\n", got.status,
             got.detail.empty() ? "" : ": ", got.detail.c_str());
      // A range the server cannot serve: the next try takes the whole pack.
      if (got.status == 416) bo::utils::path_remove(part);
      return failed(bo::effects::pack_failure::network, Fault::server);
    default:
      bo_log(LM_WARNING, "effects: the pack's download ended (%s) at %lld bytes of %lld: %s\n",
             pack_transfer_end_text(got.end), static_cast<long long>(got.part_bytes),
             static_cast<long long>(record.size), got.detail.c_str());
      return failed(bo::effects::pack_failure::network,
                    got.part_bytes > request.resume_from ? Fault::progressed : Fault::server);
  }
}

void Effect_DL_Manager::hold_for_bound(bool start_bound, const Effect_Offer_Record& record,
                                       int64_t* wait_ms) {
  if (start_bound) {
    // Until the program starts again: the worker waits for its stop.
    *wait_ms = INT64_MAX;
    publish_failure(bo::effects::pack_failure::start_bound);
    bo_log(LM_WARNING,
           "effects: %lld bytes fetched for effect packs since the program started reach "
           "effect_pack_start_max_bytes (%lld): nothing more is fetched until the next start\n",
           static_cast<long long>(start_fetched_), static_cast<long long>(start_limit()));
    return;
  }
  const int64_t now = now_ms();
  const int64_t began = record.day_began_ms > 0 ? record.day_began_ms : now;
  *wait_ms = std::max<int64_t>(1, began + k_day_ms - now);
  publish_failure(bo::effects::pack_failure::day_bound, now + *wait_ms);
  bo_log(LM_WARNING,
         "effects: %lld bytes fetched for effect packs in a day reach effect_pack_day_max_bytes "
         "(%lld): nothing more is fetched for %lld ms\n",
         static_cast<long long>(record.day_fetched), static_cast<long long>(day_limit()),
         static_cast<long long>(*wait_ms));
}

int Effect_DL_Manager::unzip_effect(bool post) {
  if (!post) {
    unpack();
    return 0;
  }
  return unpack_worker_.post([this] { unpack(); }) ? 0 : -1;
}

bool Effect_DL_Manager::remove_tree(const std::string& folder) const {
  return bo::utils::dir_remove_tree(folder, [this] { return unpack_worker_.stopping(); });
}

// The pack is unpacked into a folder of its own below "effect_temp" (an
// entry of the pack can then never replace the staged archive), and only a
// pack whose directory passes the limits, which holds every catalogue the
// live effects have and whose every catalogue loads replaces the live
// folder. A pack refused is deleted and remembered by its MD5, so that it
// is never unpacked again.
int Effect_DL_Manager::unpack() {
  std::lock_guard<std::mutex> work(work_lock_);
  const std::string staging = staging_folder();
  const std::string staged = staged_pack_path();
  const std::string target = bo::utils::path_join_utf8(staging, "unpacked");
  const std::string unpacked = bo::utils::path_join_utf8(target, "effects");
  bo::utils::create_directories(staging);
  restore_previous_tree();
  if (!remove_tree(target) && unpack_worker_.stopping()) return -1;
  Effect_Offer_Record record = Effect_Offer_Record::load(offer_record_path());
  const std::string digest =
      bo::utils::path_exists(staged) ? bo::utils::file_md5_hex(staged) : std::string();
  const std::string live = live_folder();
  std::string why;
  const char* refused = nullptr;
  if (digest.empty()) {
    bo_log(LM_INFO, "effects:upzip failed: there is no staged pack\n");
  } else if (const Effect_Offer_Record::Refusal* before = record.refusal(digest)) {
    bo_log(LM_INFO,
           "effects: the staged pack %s was refused before (%s): it is not unpacked again\n",
           digest.c_str(), before->reason.c_str());
    publish_failure(before->reason);
    bo::utils::path_remove(staged);
  } else if ((refused = missing_catalogues(staged, live, &why))) {
    // Known from the archive's directory: nothing of it is written.
  } else {
    bo::utils::Unzip_Options options = pack_limits();
    bo::utils::Unzip_Report report;
    options.report = &report;
    options.cancelled = [this] { return unpack_worker_.stopping(); };
    std::vector<std::string> names;
    const int unzipped = bo::utils::unzip_file(staged, target, &names, "", options);
    if (unzipped == bo::utils::k_unzip_cancelled) {
      // The program is ending; the next start removes what was written.
      bo_log(LM_INFO, "effects:unpack stopped\n");
      return -1;
    }
    if (unzipped != 0 || names.empty()) {
      refused = unzipped != 0 ? unzip_failure(report, &why) : bo::effects::pack_failure::damaged;
      if (names.empty() && unzipped == 0) why = "the pack holds no entry";
      bo_log(LM_ERROR, "effects:upzip failed: %s\n", why.c_str());
      // A full disk is not the pack's fault: it stays for a later unpack.
      if (!refused)
        publish_failure(report.error == bo::utils::Unzip_Error::disk_full
                            ? bo::effects::pack_failure::disk_full
                            : bo::effects::pack_failure::storage);
    } else {
      bo_log(LM_INFO, "effects:upzip finished\n");
      step("unpacked");
      if (!bo::effects::catalogues_load(unpacked, &why)) {
        refused = bo::effects::pack_failure::damaged;
      } else if ((refused = catalogues_left_out(unpacked, live, &why)) == nullptr) {
        step("checked");
        if (swap_in(unpacked)) {
          record.failure.clear();
          record.save(offer_record_path());
          publish_failure("");
        } else {
          publish_failure(bo::effects::pack_failure::storage);
        }
        step("swapped");
      }
    }
  }
  if (refused) {
    bo_log(LM_ERROR, "effects:the new pack is refused, the current effects stay: %s\n",
           why.c_str());
    record.refuse(digest, refused);
    record.save(offer_record_path());
    publish_failure(refused);
    bo::utils::path_remove(staged);
  }
  if (!remove_tree(target) && unpack_worker_.stopping()) return -1;
  send_result(UNPACK_RAN, nullptr);
  return 0;
}

// What an unpack or a swap that the end of the program (or a crash) cut
// short left: the unpacking folders below "effect_temp", the new tree
// beside the live one, and the previous live folder (put back when it is
// the only one).
void Effect_DL_Manager::clean_leftovers() {
  std::lock_guard<std::mutex> work(work_lock_);
  const std::string staging = staging_folder();
  std::vector<std::string> partial;
  for (const std::string& name : names_with_prefix(staging, ".unzip-"))
    partial.push_back(bo::utils::path_join_utf8(staging, name));
  for (const char* name : {"unpacked", "effects"})
    partial.push_back(bo::utils::path_join_utf8(staging, name));
  const std::string live = live_folder();
  partial.push_back(live + ".new");
  if (bo::utils::path_exists(live + "_")) {
    if (!bo::utils::path_exists(live) && bo::utils::rename_file(live + "_", live)) {
      bo_log(LM_INFO, "effects:the previous effects are put back\n");
    } else {
      partial.push_back(live + "_");
    }
  }
  for (const std::string& folder : partial) {
    if (!bo::utils::path_exists(folder)) continue;
    bo_log(LM_INFO, "effects:removing what an interrupted unpack left: %s\n", folder.c_str());
    if (!remove_tree(folder) && unpack_worker_.stopping()) return;
  }
}

// Left-overs of an interrupted swap: a lone previous folder is the live
// one, else it goes.
void Effect_DL_Manager::restore_previous_tree() {
  const std::string live = live_folder();
  const std::string previous = live + "_";
  if (!bo::utils::path_exists(previous)) return;
  if (!bo::utils::path_exists(live)) {
    bo::utils::rename_file(previous, live);
  } else {
    remove_tree(previous);
  }
}

// The new tree is moved beside the live one and renamed into place, so a
// failure at any step leaves the previous "effects" as it was.
bool Effect_DL_Manager::swap_in(const std::string& unpacked) {
  const std::string live = live_folder();
  const std::string previous = live + "_";
  const std::string fresh = live + ".new";
  Tree_Mover mover;
  {
    std::lock_guard<std::mutex> guard(worker_.mutex());
    mover = mover_;
  }
  remove_tree(fresh);
  if (!bo::utils::path_exists(unpacked) || bo::utils::path_exists(fresh) ||
      mover(unpacked, fresh) != 0) {
    bo_log(LM_ERROR, "effects:copy effects failed, the current effects stay\n");
    remove_tree(fresh);
    return false;
  }
  const bool had_live = bo::utils::path_exists(live);
  if (had_live && !bo::utils::rename_file(live, previous)) {
    bo_log(LM_ERROR, "effects:the current effects cannot be moved aside\n");
    remove_tree(fresh);
    return false;
  }
  if (!bo::utils::rename_file(fresh, live)) {
    bo_log(LM_ERROR, "effects:the new effects cannot be moved in, the current effects stay\n");
    if (had_live) bo::utils::rename_file(previous, live);
    remove_tree(fresh);
    return false;
  }
  bo_log(LM_INFO, "effects:copy effects finished\n");
  // A large previous tree takes long to remove; a stop leaves the rest to
  // the next start.
  remove_tree(previous);
  return true;
}

}  // namespace mev::svc::basic
