#include "services/upload_pl/gateway/gateway_calls.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "common/log/log_manager.h"
#include "common/net/answer_rule.h"
#include "common/net/deadline_socket.h"
#include "common/net/name_lookup.h"
#include "common/text/text_convert.h"
#include "common/text/url_escape.h"
#include "common/webapi/pallo_api_caller.h"
#include "services/upload_pl/controller/pallo_upload_ctrl.h"
#include "services/upload_pl/gateway/gateway_answers.h"
#include "services/upload_pl/task/uploading_task.h"

namespace mev::svc::upload_pl {
namespace {

using bo::utils::url_escape;
using Lock = std::lock_guard<std::recursive_mutex>;

// The site's API caller, giving up as soon as its call is interrupted,
// within the time of a socket GET, and at once on an answer that overran
// it. Its look-up of the gateway's name shows as a wait while it is not
// answered; the Retry-After of its answer is kept.
class Gateway_Caller : public Pallo_Api_Caller {
 public:
  Gateway_Caller(const Gateway_Calls& calls, UploadingTask& task, const Site2_Settings& settings)
      : calls_(calls), task_(task) {
    set_cancel_flag(&task.abort);
    // No attempt, nor the pause between two, lasts beyond the call's
    // give-up time.
    const int total_ms = task.gateway_wait.bounded_ms(settings.get_timeout_ms);
    set_timeouts_ms(std::max(1L, std::min<long>(DEFAULT_CONNECT_TIMEOUT_MS, total_ms)),
                    std::max(1, total_ms));
    set_retry_pause_ms(std::min(settings.retry_pause_ms, total_ms));
    set_repeats_overrun(false);
  }
  int progress(double, double, double, double) override {
    return calls_.interrupted() || calls_.given_up() ? 1 : 0;
  }
  std::size_t header_received(const char* data, std::size_t length) override {
    const std::string line(data, length);
    if (line.rfind("HTTP/", 0) == 0) retry_after_ms_ = 0;  // a new answer
    if (const int64_t ms = bo::net::retry_after_ms_of_line(line)) retry_after_ms_ = ms;
    return Pallo_Api_Caller::header_received(data, length);
  }
  void looking_up(bool pending) override {
    if (pending) {
      task_.gateway_wait.looking_up(k_get_connect + EHOSTUNREACH);
    } else {
      task_.gateway_wait.looked_up();
    }
  }
  int64_t retry_after_ms() const { return retry_after_ms_; }

 private:
  const Gateway_Calls& calls_;
  UploadingTask& task_;
  int64_t retry_after_ms_ = 0;
};

}  // namespace

Gateway_Calls::Gateway_Calls(UploadingTask& task) : task_(task), settings_(site2_settings()) {}

bool Gateway_Calls::begin_call() {
  transient_ = false;
  overran_ = false;
  asked_to_wait_ = false;
  cut_ = false;
  state_at_call_ = task_.state.load();
  call_started_ = std::chrono::steady_clock::now();
  call_deadline_ = task_.gateway_wait.give_up_by(call_started_);
  if (!given_up()) return true;
  transient_ = true;
  cut_ = true;
  return false;
}

bool Gateway_Calls::interrupted() const {
  return task_.abort.load() || task_.state.load() != state_at_call_;
}

bool Gateway_Calls::given_up() const { return std::chrono::steady_clock::now() >= call_deadline_; }

bool Gateway_Calls::ends_step() const {
  return interrupted() || overran_ || asked_to_wait_ || given_up();
}

int Gateway_Calls::transport_error(int e) {
  if (e != ECANCELED || interrupted() || !given_up()) return e;
  cut_ = true;
  return ETIMEDOUT;
}

void Gateway_Calls::failed_for_now(int status, int64_t retry_after_ms) {
  transient_ = true;
  // A call that failed was failing from its start: its time-out is no
  // part of the time the run may wait.
  task_.gateway_wait.call_failed(call_started_);
  // A server that asks to be left alone is not asked again at once, in
  // another form either.
  asked_to_wait_ = status == 429 || retry_after_ms > 0;
  if (retry_after_ms > 0) task_.gateway_wait.asked_to_wait(retry_after_ms);
}

int Gateway_Calls::library_get(const std::string& url, std::string& body) {
  // An address from a task file written by another hand is checked as the
  // upload answer's are: never a request with a line of its own in it.
  if (!usable_in_request(url)) return -1;
  if (given_up()) {
    cut_ = true;
    failed_for_now();
    return CURLE_OPERATION_TIMEDOUT;
  }
  Gateway_Caller caller(*this, task_, settings_);
  int rc = caller.get(url);
  // Cut at the give-up time: a time-out like any other.
  if (rc == CURLE_ABORTED_BY_CALLBACK && !interrupted() && given_up()) {
    cut_ = true;
    rc = CURLE_OPERATION_TIMEDOUT;
  }
  if (rc == 0) body = caller.response_text();
  // A server error page, or one asking to come back later, is no answer
  // of the gateway's.
  const int status = rc == 0 ? static_cast<int>(caller.response_code()) : 0;
  if (bo::net::asks_to_wait(status)) {
    rc = CURLE_HTTP_RETURNED_ERROR;
    failed_for_now(status, caller.retry_after_ms());
    return rc;
  }
  overran_ = rc != CURLE_ABORTED_BY_CALLBACK && caller.answer_overran();
  if (!overran_ && ((rc > 0 && !interrupted()) || rc == -2)) failed_for_now();
  return rc;
}

std::string Gateway_Calls::gateway_url(const std::string& path_and_query) const {
  return "http://" + settings_.gateway + path_and_query;
}

std::string Gateway_Calls::http_get(const std::string& path, const std::string& host_port) {
  transient_ = false;
  overran_ = false;
  asked_to_wait_ = false;
  if (call_started_ == std::chrono::steady_clock::time_point{} && !begin_call()) return {};
  auto fail = [this](int code) {
    task_.info.run_error = code;
    return std::string();
  };
  // The connection failed or the answer did not come whole.
  auto lost = [&](int code) {
    if (!interrupted()) failed_for_now();
    return fail(code);
  };
  std::string host;
  uint16_t port = 80;
  if (!bo::net::split_host_port(host_port, host, port, 80)) return fail(k_get_connect + EINVAL);
  // A name the resolver does not answer in time is a gateway out of reach,
  // as one that is known not to exist; a stop ends the wait for it. No wait
  // of the call lasts beyond its give-up time.
  const int timeout = task_.gateway_wait.bounded_ms(settings_.get_timeout_ms);
  if (timeout <= 0 || given_up()) {
    cut_ = true;
    return lost(k_get_connect + ETIMEDOUT);
  }
  std::vector<std::string> addresses;
  {
    const Gateway_Wait::Lookup lookup(task_.gateway_wait, k_get_connect + EHOSTUNREACH);
    addresses =
        bo::net::resolve_addresses(host, timeout, [this] { return interrupted() || given_up(); });
  }
  if (addresses.empty()) return lost(k_get_connect + EHOSTUNREACH);

  bo::net::Deadline_Socket connection;
  connection.set_interrupt([this] { return interrupted() || given_up(); });
  if (const int e = connection.connect(addresses, port, timeout)) {
    return lost(k_get_connect + transport_error(e));
  }
  const std::string host_text = bo::net::authority(connection.connected_address(), port, 80);
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + host_text +
                              "\r\nAccept:*/*\r\nAgent:MEV/" + k_product_version +
                              "\r\nConnection: keep-alive\r\n\r\n";
  if (const int e = connection.send_all(request.data(), request.size(), timeout)) {
    return lost(k_get_send + transport_error(e));
  }
  const auto answer = bo::net::read_http_answer(connection, timeout);
  using Status = bo::net::Http_Answer::Status;
  // An answer that began and was not whole within the time cannot be
  // right: it fails at once, as one of a length no answer has.
  const bool overran = answer.began && answer.error == ETIMEDOUT;
  switch (answer.status) {
    case Status::ok:
      // A page of a server that cannot serve now goes to the answer's
      // reader, which finds no answer in it; the failure may pass when the
      // gateway is asked again (after the pause it asked for).
      if (bo::net::head_asks_to_wait(answer.head)) {
        failed_for_now(bo::net::http_status_code(answer.head),
                       bo::net::retry_after_ms_of_head(answer.head));
      }
      return answer.body;
    case Status::no_length:
    case Status::too_large: return fail(k_get_head);
    case Status::body_failed:
      overran_ = overran;
      return overran ? fail(k_get_body + ETIMEDOUT) : lost(k_get_body + answer.error);
    case Status::interrupted:
      if (transport_error(ECANCELED) == ETIMEDOUT) return lost(k_get_head + ETIMEDOUT);
      return fail(k_get_head + ECANCELED);
    case Status::head_failed: break;
  }
  overran_ = overran;
  return overran ? fail(k_get_head + ETIMEDOUT) : lost(k_get_head + answer.error);
}

std::string Gateway_Calls::http_get_at(const std::string& url, const std::string& query) {
  std::string host, path;
  uint16_t port = 80;
  if (!split_upload_url(url, host, port, path)) return {};
  return http_get(path + query, host + ":" + std::to_string(port));
}

// ---- upload request ----

std::string Gateway_Calls::upreq_path() const {
  return "/mps3/upreq?appKey=" + url_escape(settings_.gateway_app_key) +
         "&ft=json&si=2&sid=" + url_escape(Pallo_Upload_Ctrl::instance().get_user_id()) +
         "&ver=" + k_product_version + "&fs=" + std::to_string(task_.info.size);
}

bool Gateway_Calls::user_known() {
  if (!Pallo_Upload_Ctrl::instance().get_user_id().empty()) return true;
  task_.info.run_error = k_upreq_no_user;
  return false;
}

int Gateway_Calls::apply_upreq(const std::string& body) {
  const Upreq_Answer a = read_upreq_answer(body);
  if (a.code != 0) {
    task_.info.run_error = a.code;
    return -1;
  }
  {
    Lock guard(task_.lock);
    task_.info.item_id = a.item_id;
    task_.token = a.token;
    task_.urls = Gateway_Urls::shared({a.uploadingurl, a.progurl, a.finupurl, a.itemurl,
                                       a.checktcpurl, a.queryurl, a.md5queryurl});
    // Both forms keep the item id's text: the uploaded list, the reports
    // and the task file all read it.
    task_.item_id_text = a.item_id_text;
  }
  Pallo_Upload_Ctrl::instance().save_uploading_list_for(task_);
  return 0;
}

int Gateway_Calls::upreq() {
  if (!begin_call()) return -1;
  task_.info.run_error = 0;
  if (!user_known()) return -1;
  std::string body;
  const int rc = library_get(gateway_url(upreq_path()), body);
  if (rc != 0) {
    task_.info.run_error = k_upreq_transport + rc;
    return -1;
  }
  return apply_upreq(body);
}

int Gateway_Calls::raw_upreq() {
  if (!begin_call()) return -1;
  task_.info.run_error = 0;
  if (!user_known()) return -1;
  const std::string body = http_get(upreq_path(), settings_.gateway);
  if (body.empty()) return -1;
  return apply_upreq(body);
}

// ---- progress query ----

std::string Gateway_Calls::progress_query() const {
  Lock guard(task_.lock);
  return "?si=2&ft=json&tk=" + url_escape(task_.token) + "&ver=" + k_product_version +
         "&iid=" + std::to_string(task_.info.item_id) + "&fs=" + std::to_string(task_.info.size);
}

int Gateway_Calls::apply_progress(const std::string& body) {
  const Progress_Answer a = read_progress_answer(body, task_.info.size);
  using Kind = Progress_Answer::Kind;
  switch (a.kind) {
    case Kind::unusable: task_.info.run_error = k_progress_unusable; return -1;
    case Kind::other_error: return -1;
    case Kind::finished: task_.change_state(k_uploading, k_finished_on_gateway); return 1;
    case Kind::expired: {
      {
        Lock guard(task_.lock);
        task_.token.clear();
        task_.info.item_id = 0;
        task_.item_id_text.clear();
      }
      task_.change_state(k_uploading, k_idle);
      return -1;
    }
    case Kind::pieces:
    case Kind::all_sent: break;
  }
  {
    Lock guard(task_.lock);
    task_.piece_size = a.piece_size;
    task_.piece_bitmap = a.bitmap;
  }
  if (a.kind == Kind::pieces) return 0;
  task_.change_state(k_uploading, k_all_sent);
  return 1;
}

int Gateway_Calls::get_progress() {
  if (!begin_call()) return -1;
  std::string url;
  {
    Lock guard(task_.lock);
    if (task_.token.empty() || task_.info.item_id == 0) return -1;
    url = task_.urls->progurl;
  }
  task_.info.run_error = 0;
  std::string body;
  const int rc = library_get(url + progress_query(), body);
  if (rc != 0) {
    task_.info.run_error = k_progress_transport + rc;
    return -1;
  }
  return apply_progress(body);
}

int Gateway_Calls::raw_get_progress() {
  if (!begin_call()) return -1;
  std::string url;
  {
    Lock guard(task_.lock);
    if (task_.token.empty() || task_.info.item_id == 0) return -1;
    url = task_.urls->progurl;
  }
  task_.info.run_error = 0;
  const std::string body = http_get_at(url, progress_query());
  if (body.empty()) return -1;
  return apply_progress(body);
}

// ---- digest query ----

bool Gateway_Calls::digest_query_due() const {
  Lock guard(task_.lock);
  return !task_.token.empty() && !task_.md5.empty() && task_.md5 != k_md5_running &&
         task_.md5_checked.load() == k_md5_not_asked;
}

std::string Gateway_Calls::md5_query() const {
  Lock guard(task_.lock);
  return "?si=2&ft=json&tk=" + url_escape(task_.token) + "&ver=" + k_product_version +
         "&md5=" + url_escape(task_.md5);
}

int Gateway_Calls::apply_md5query(const std::string& body) {
  switch (read_md5query_answer(body)) {
    case Md5query_Outcome::ask_again: task_.md5_checked = k_md5_not_asked; return -1;
    case Md5query_Outcome::has_file: task_.md5_checked = k_md5_gateway_has; return 0;
    case Md5query_Outcome::lacks_file: task_.md5_checked = k_md5_gateway_lacks; return 0;
  }
  return -1;
}

int Gateway_Calls::md5query() {
  if (!begin_call()) return -1;
  if (!digest_query_due()) return 0;
  task_.md5_checked = k_md5_asking;
  std::string url;
  {
    Lock guard(task_.lock);
    url = task_.urls->md5queryurl;
  }
  std::string body;
  if (library_get(url + md5_query(), body) != 0) {
    task_.md5_checked = k_md5_not_asked;
    return -1;
  }
  return apply_md5query(body);
}

int Gateway_Calls::raw_md5query() {
  if (!begin_call()) return -1;
  if (!digest_query_due()) return 0;
  task_.md5_checked = k_md5_asking;
  const std::string body = http_get("/mps3/md5query" + md5_query(), settings_.gateway);
  // Without an answer the gateway is not asked again in this run.
  if (body.empty()) return -1;
  return apply_md5query(body);
}

// ---- finish call and isfinish query ----

std::string Gateway_Calls::finish_query() const {
  Lock guard(task_.lock);
  return "?si=2&ft=json&tk=" + url_escape(task_.token) +
         "&iid=" + std::to_string(task_.info.item_id) + "&ver=" + k_product_version +
         "&fs=" + std::to_string(task_.info.size) + "&md5=" + url_escape(task_.md5) +
         "&mc=" + (task_.md5_checked.load() == k_md5_gateway_has ? "1" : "0");
}

int Gateway_Calls::apply_finish(const std::string& body) {
  const Call_Outcome outcome = read_finish_answer(body);
  if (outcome.code != 0) task_.info.run_error = outcome.code;
  return outcome.ok ? 0 : -1;
}

int Gateway_Calls::finish_upload() {
  if (!begin_call()) return -1;
  task_.info.run_error = 0;
  std::string url;
  {
    Lock guard(task_.lock);
    url = task_.urls->finupurl;
  }
  std::string body;
  const int rc = library_get(url + finish_query(), body);
  if (rc != 0) {
    task_.info.run_error = k_finish_transport + rc;
    return -1;
  }
  return apply_finish(body);
}

int Gateway_Calls::raw_finish_upload() {
  if (!begin_call()) return -1;
  task_.info.run_error = 0;
  std::string url;
  {
    Lock guard(task_.lock);
    url = task_.urls->finupurl;
  }
  const std::string body = http_get_at(url, finish_query());
  if (body.empty()) return -1;
  return apply_finish(body);
}

std::string Gateway_Calls::isfinish_path() const {
  std::string token;
  {
    Lock guard(task_.lock);
    token = task_.token;
  }
  return "/mps3/isfinish?sid=" + url_escape(Pallo_Upload_Ctrl::instance().get_user_id()) +
         "&ip=&ft=json&si=2&ver=" + k_product_version + "&tk=" + url_escape(token);
}

int Gateway_Calls::apply_isfinish(const std::string& body) {
  const Call_Outcome outcome = read_isfinish_answer(body);
  if (outcome.code != 0) task_.info.run_error = outcome.code;
  return outcome.ok ? 0 : -1;
}

int Gateway_Calls::isfinish() {
  if (!begin_call()) return -1;
  task_.info.run_error = 0;
  std::string body;
  const int rc = library_get(gateway_url(isfinish_path()), body);
  if (rc != 0) {
    task_.info.run_error = k_isfinish_transport + rc;
    return -1;
  }
  return apply_isfinish(body);
}

int Gateway_Calls::raw_isfinish() {
  if (!begin_call()) return -1;
  task_.info.run_error = 0;
  const std::string body = http_get(isfinish_path(), settings_.gateway);
  if (body.empty()) return -1;
  return apply_isfinish(body);
}

// ---- cancel ----

int Gateway_Calls::usercancel() {
  begin_call();
  std::string token;
  {
    Lock guard(task_.lock);
    token = task_.token;
  }
  if (token.empty()) return -1;
  std::string body;
  const int rc = library_get(gateway_url("/mps3/usercancel?si=2&tk=" + url_escape(token)), body);
  return rc == 0 || rc == -2 ? 0 : -1;
}

int Gateway_Calls::raw_usercancel() {
  begin_call();
  std::string token;
  {
    Lock guard(task_.lock);
    token = task_.token;
  }
  if (token.empty()) return -1;
  http_get("/mps3/usercancel?si=2&tk=" + url_escape(token), settings_.gateway);
  return 0;
}

}  // namespace mev::svc::upload_pl
