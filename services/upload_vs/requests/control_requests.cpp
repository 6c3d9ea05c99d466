#include "services/upload_vs/requests/control_requests.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/config/settings_catalogue.h"
#include "common/fs/digest.h"
#include "common/log/log_manager.h"
#include "common/net/answer_rule.h"
#include "common/net/deadline_socket.h"
#include "common/net/name_lookup.h"
#include "common/text/url_escape.h"
#include "common/webapi/vesto_v2api_caller.h"
#include "services/upload_vs/controller/vesto_upload_ctrl.h"
#include "services/upload_vs/tasks/task_file.h"
#include "services/upload_vs/util/json_read.h"
#include "services/upload_vs/util/server_text.h"

namespace bo::svc::upload {
namespace {

namespace cfg = bo::config;

constexpr std::size_t MD5_BLOCK_BYTES = 2097152;
constexpr std::size_t UPLOAD_TOKEN_CHARS = 148;
constexpr std::size_t TOKEN_PREFIX_CHARS = 17;

// The largest answer of a control request: they are small JSON texts.
constexpr curl_off_t MAX_ANSWER_BYTES = 1 << 20;

// An API caller that gives up at once when the service stops (its name
// look-up too), and tells an untrue answer from none; an answer that
// overran its time is not asked for again. The look-up of a task's request
// shows as the task's wait while it goes unanswered.
class Upload_Api_Caller : public VesTo_V2Api_Caller {
 public:
  Upload_Api_Caller(Vesto_Upload_Ctrl& ctrl, UploadingTask* task)
      : ctrl_(ctrl), task_(task), stops_(ctrl.stops()) {
    if (task_) stall_ = std::make_unique<Gateway_Wait::Stall_Watch>(task_->gateway_wait());
    // Connecting (the name's look-up with it) takes no longer than a
    // gateway request may go without progress.
    const long io_ms =
        static_cast<long>(cfg::setting_int(cfg::settings::upload_io_timeout_ms, 60000));
    if (io_ms > 0 && io_ms < connect_timeout_ms_) set_timeouts_ms(io_ms, timeout_ms_);
    set_repeats_overrun(false);
  }
  int progress(double, double downloaded, double, double uploaded) override {
    // A server that takes the request and keeps the task waiting shows as
    // the task's wait.
    if (stall_) {
      const auto now = Clock::now();
      if (downloaded != downloaded_ || uploaded != uploaded_) {
        // Counts that start over are the next attempt's.
        if (downloaded < downloaded_) answer_began_ = {};
        downloaded_ = downloaded;
        uploaded_ = uploaded;
        moved_at_ = now;
      }
      stall_->look(moved_at_, answer_began_,
                   "net_down:" + std::to_string(CURLE_OPERATION_TIMEDOUT));
    }
    return ctrl_.stopping() || ctrl_.stops() != stops_ ? 1 : 0;
  }
  // A head that announces more than any answer ends the transfer at once.
  std::size_t header_received(const char* data, std::size_t length) override {
    static const char NAME[] = "content-length:";
    if (length >= 5 && std::strncmp(data, "HTTP/", 5) == 0) {  // a new answer
      announced_ = -1;
      retry_after_ms_ = 0;
      answer_began_ = Clock::now();
    }
    if (length > sizeof NAME - 1 && strncasecmp(data, NAME, sizeof NAME - 1) == 0) {
      announced_ = std::strtoll(
          std::string(data + sizeof NAME - 1, length - (sizeof NAME - 1)).c_str(), nullptr, 10);
      if (announced_ > MAX_ANSWER_BYTES) return 0;
    }
    if (const int64_t ms = bo::net::retry_after_ms_of_line(std::string(data, length))) {
      retry_after_ms_ = ms;
    }
    return VesTo_V2Api_Caller::header_received(data, length);
  }
  void looking_up(bool pending) override {
    if (!task_) return;
    if (pending) {
      task_->gateway_wait().looking_up("net_down:" + std::to_string(CURLE_COULDNT_RESOLVE_HOST));
    } else {
      task_->gateway_wait().looked_up();
    }
  }
  int64_t retry_after_ms() const { return retry_after_ms_; }
  std::size_t body_received(const char* data, std::size_t length) override {
    if (static_cast<curl_off_t>(response().length() + length) > MAX_ANSWER_BYTES) return 0;
    return VesTo_V2Api_Caller::body_received(data, length);
  }

  // Of the last transfer: why its answer cannot be right, or empty.
  std::string untrue() const {
    const int rc = last_result();
    if (rc == CURLE_OK) return {};
    curl_off_t announced = -1;
    curl_easy_getinfo(handle_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    curl_off_t received = 0;
    curl_easy_getinfo(handle_, CURLINFO_SIZE_DOWNLOAD_T, &received);
    if (announced_ > MAX_ANSWER_BYTES || announced > MAX_ANSWER_BYTES ||
        received > MAX_ANSWER_BYTES) {
      return "bad_length:" + std::to_string(std::max({announced_, announced, received}));
    }
    // A head came, and the answer was not whole when the time was up.
    if (answer_overran()) return "answer_trickled";
    return {};
  }

 private:
  using Clock = std::chrono::steady_clock;

  Vesto_Upload_Ctrl& ctrl_;
  UploadingTask* task_;
  uint64_t stops_;
  // The request's stall, for a task's request; what had moved and when.
  std::unique_ptr<Gateway_Wait::Stall_Watch> stall_;
  double downloaded_ = 0;
  double uploaded_ = 0;
  Clock::time_point moved_at_ = Clock::now();
  Clock::time_point answer_began_{};
  curl_off_t announced_ = -1;  // the last head's Content-Length
  int64_t retry_after_ms_ = 0;
};

std::string enc(const std::string& value) { return bo::utils::url_escape(value); }

std::string api_url(const std::string& path) {
  return cfg::setting(cfg::settings::site1_api_base) + path;
}

std::string gateway_url(const UploadingTask& task, const std::string& path) {
  return "http://" + bo::net::authority(task.server_address(), task.port(), 0) + path;
}

std::string client_id() { return cfg::setting(cfg::settings::site1_client_id); }

// Codes 1008 and 1009 mean the login is no longer valid: the user service
// logs the user out.
void on_checked_code(Vesto_Upload_Ctrl& ctrl, int code) {
  if (code == 1008 || code == 1009) ctrl.send("service-name.user_pl.logout", 0, 0, 0, 0);
}

Api_Result finish(Vesto_Upload_Ctrl& ctrl, Upload_Api_Caller& caller, int code, bool check) {
  Api_Result r;
  r.code = code;
  if (code == 0) r.answer = caller.response_text();
  r.status = caller.response_code();
  r.retry_after_ms = caller.retry_after_ms();
  r.untrue = caller.untrue();
  if (check) on_checked_code(ctrl, code);
  return r;
}

bool error_code_of(const Json::Value& root, int64_t& code) {
  return json_int64(root, "error.code", code);
}

// The answer of a create, create-file, check or commit request as JSON; on
// no answer (the server away: *no_answer is set), an untrue one or one that
// is not a JSON object the task's failure is set and the result is false.
// An error object's answer goes to the detail when keep_error_detail is
// set.
bool read_answer(UploadingTask& task, const Api_Result& r, Json::Value& root,
                 bool keep_error_detail, bool* no_answer = nullptr) {
  const bool away = server_away(r);
  if (no_answer) *no_answer = away;
  if (!r.untrue.empty()) {
    task.set_failure(FAILURE_BAD_REPLY, r.untrue);
    return false;
  }
  if (bo::net::asks_to_wait(static_cast<int>(r.status))) {
    const std::string detail = "http_status:" + std::to_string(r.status);
    task.gateway_wait().asked_to_wait(r.retry_after_ms, detail);
    task.set_failure(FAILURE_NETWORK, detail);
    return false;
  }
  if (away) {
    task.set_failure(FAILURE_NETWORK, "net_down:" + std::to_string(r.code));
    return false;
  }
  if (!parse_json(r.answer, root) || !root.isObject()) {
    task.set_failure(FAILURE_BAD_REPLY, "json_parse_error:" + r.answer);
    return false;
  }
  if (keep_error_detail && root.isMember("error")) task.set_failure_detail(r.answer);
  return true;
}

// The address of the task's upload server; on failure the detail that
// names the step. The look-up ends early when the task is paused, removed
// or the service stops, and within the I/O time-out. The task keeps one
// address: of a name with several, the first that takes a connection on
// the task's port (the next ones when one refuses), else the first.
bool resolve_server(UploadingTask& task, Vesto_Upload_Ctrl& ctrl, const std::string& host,
                    std::string& address, std::string& detail) {
  const int timeout_ms =
      static_cast<int>(cfg::setting_int(cfg::settings::upload_io_timeout_ms, 60000));
  const auto interrupted = [&] { return ctrl.stopping() || task.state_code() != TASK_RUNNING; };
  int error = 0;
  std::vector<std::string> addresses;
  {
    // While the name goes unanswered the task shows that it waits.
    const Gateway_Wait::Lookup lookup(task.gateway_wait(),
                                      "get_host_name_err:" + std::to_string(ETIMEDOUT));
    addresses = bo::net::resolve_addresses(host, timeout_ms, interrupted, &error);
  }
  if (addresses.empty()) {
    detail = "get_host_name_err:" + std::to_string(error);
    return false;
  }
  address = addresses.front();
  if (addresses.size() == 1) return true;
  bo::net::Deadline_Socket probe;
  probe.set_interrupt(interrupted);
  error = probe.connect(addresses, task.port(), timeout_ms);
  if (error == ECANCELED) {
    detail = "get_host_name_err:" + std::to_string(error);
    return false;
  }
  if (error == 0) address = probe.connected_address();
  return true;
}

// Computes the task's MD5 unless the digest it has still fits the file.
int compute_digest(UploadingTask& task, Vesto_Upload_Ctrl& ctrl) {
  const Task_Record r = task.record();
  const std::string& path = r.filename;
  // The slices are checked against the file as it was before its digest
  // was read: a change while it is read shows at the first slice.
  int error = 0;
  const File_Identity file = read_file_identity(path, &error);
  task.set_sent_file(file);
  const int64_t size = file.size;
  const int64_t mtime = file.mtime_s;
  if (!r.hash.empty() && file.known && size == r.file_bytes && mtime == r.file_mtime) {
    return CREATE_UPLOAD_NEEDED;
  }
  if (!file.known && error == ENOENT) {
    task.set_failure(FAILURE_REFUSED, file_change_detail(File_Change::removed));
    return CREATE_FILE_ERROR;
  }
  std::string text;
  const int made = md5_of_file(task, ctrl, path, size, true, text);
  if (made == CREATE_UPLOAD_NEEDED) task.set_digest(text, mtime);
  return made;
}

// The note of a site's error answer: what was refused and the site's
// error code, not the answer's raw text.
std::string refusal_note(const char* what, const Json::Value& root) {
  int64_t code = 0;
  return std::string(what) + (error_code_of(root, code) ? std::to_string(code) : "?");
}

}  // namespace

int md5_of_file(UploadingTask& task, Vesto_Upload_Ctrl& ctrl, const std::string& path, int64_t size,
                bool note_progress, std::string& text) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return CREATE_FILE_ERROR;
  bo::utils::Md5_Context md5;
  bo::utils::md5_init(&md5);
  std::vector<char> block(MD5_BLOCK_BYTES);
  int64_t done = 0;
  bool stopped = false;
  while (true) {
    if (task.state_code() != TASK_RUNNING) {
      stopped = true;
      break;
    }
    const std::size_t want = static_cast<std::size_t>(
        std::min<int64_t>(static_cast<int64_t>(MD5_BLOCK_BYTES), size - done));
    const ssize_t got = want == 0 ? 0 : ::pread(fd, block.data(), want, done);
    if (want == 0 || got != static_cast<ssize_t>(want)) {
      // An empty file fails here too.
      ::close(fd);
      return CREATE_FILE_ERROR;
    }
    bo::utils::md5_update(&md5, block.data(), want);
    done += static_cast<int64_t>(want);
    if (note_progress) task.note_hashed(done);
    if (done >= size) break;
    if (ctrl.timing().md5_pause_ms > 0) ctrl.sleep_for(task, ctrl.timing().md5_pause_ms);
  }
  ::close(fd);
  if (stopped) return CREATE_STOPPED;
  uint8_t digest[16];
  bo::utils::md5_final(digest, &md5);
  static const char hex[] = "0123456789ABCDEF";
  text.clear();
  for (uint8_t b : digest) {
    text += hex[b >> 4];
    text += hex[b & 15];
  }
  return CREATE_UPLOAD_NEEDED;
}

namespace {}  // namespace

bool server_away(const Api_Result& r) {
  return r.untrue.empty() &&
         (r.answer.empty() || bo::net::asks_to_wait(static_cast<int>(r.status)));
}

uint16_t gateway_port() {
  const int64_t port = cfg::setting_int(cfg::settings::site1_upload_port, 80);
  return port > 0 && port < 65536 ? static_cast<uint16_t>(port) : 80;
}

Api_Result api_get(Vesto_Upload_Ctrl& ctrl, const std::string& url, bool check,
                   UploadingTask* task) {
  if (url.empty()) return {};
  Upload_Api_Caller caller(ctrl, task);
  const int code = caller.get_checked(url, check);
  return finish(ctrl, caller, code, check);
}

Api_Result api_post(Vesto_Upload_Ctrl& ctrl, const std::string& url, const std::string& body,
                    bool check, UploadingTask* task) {
  if (url.empty() || body.empty()) return {};
  Upload_Api_Caller caller(ctrl, task);
  const int code = caller.get_json(url, body, check);
  return finish(ctrl, caller, code, check);
}

bool get_upload_spec(Vesto_Upload_Ctrl& ctrl, bool* away) {
  const Api_Result r = api_get(ctrl, api_url("/v2/schemas/upload/spec.json"), false);
  if (away) *away = server_away(r);
  Json::Value root;
  std::string size;
  if (r.answer.empty() || !parse_json(r.answer, root) ||
      !json_text(root, "allowed_max_file_size", size)) {
    return false;
  }
  ctrl.set_max_file_size(size);
  return true;
}

namespace {

// The digest and the create request: the task takes the site's upload
// (video id, token, the server's name, whether the site had the file).
// CREATE_UPLOAD_NEEDED when it did.
int make_upload(UploadingTask& task, Vesto_Upload_Ctrl& ctrl) {
  ctrl.task_files().save_uploading();
  const int digest = compute_digest(task, ctrl);
  if (digest != CREATE_UPLOAD_NEEDED) return digest;

  task.apply_create_defaults();
  const Task_Record t = task.record();
  std::string body = "access_token=" + enc(ctrl.access_token()) + "&client_id=" + enc(client_id()) +
                     "&title=" + enc(t.title) + "&tags=" + enc(t.tags) +
                     "&public_type=" + enc(t.publictype) + "&copyright_type=" + enc(t.copyright);
  if (!t.pwd.empty()) body += "&watch_password=" + enc(t.pwd);
  body += "&description=" + enc(t.description) + "&file_md5=" + enc(t.hash) +
          "&file_name=" + enc(t.filename) + "&file_size=" + enc(t.filesize);
  if (!t.category.empty()) body += "&category=" + enc(t.category);
  if (!t.albums.empty()) body += "&playlist_id=" + enc(t.albums);
  if (!t.sync_pallo.empty()) body += "&sync_pallo=" + enc(t.sync_pallo);
  const Api_Result r = api_post(ctrl, api_url("/v2/uploads/create.json"), body, false, &task);
  Json::Value root;
  bool no_answer = false;
  if (!read_answer(task, r, root, true, &no_answer)) {
    return no_answer ? CREATE_UNREACHABLE : CREATE_NO_ANSWER;
  }
  if (root.isMember("error")) {
    int64_t code = 0;
    if (!error_code_of(root, code)) return CREATE_NO_ANSWER;
    if (code >= 120010101 && code <= 120010104) {
      task.set_error_code("106");
      return CREATE_REFUSED;
    }
    if (code == SITE_REFUSED_111) return CREATE_REFUSED_111;
    if (code >= 120010121 && code <= 120010127) {
      task.set_error_code("105");
      return CREATE_REFUSED;
    }
    if (code == 120010141) {
      task.set_error_code("104");
      return CREATE_REFUSED;
    }
    if (code == SITE_TOKEN_EXPIRED) task.set_failure(FAILURE_NETWORK, "token_expired:" + r.answer);
    return CREATE_REFUSED;
  }
  std::string vid;
  if (!json_text(root, "video_id", vid)) return CREATE_NO_ANSWER;
  std::string token;
  std::string host;
  json_text(root, "upload_server_uri", host);
  // What the site names goes into file names, request lines and the
  // window: a text that could do more than name is refused at once.
  const char* refused = nullptr;
  if (!plain_id(vid)) {
    refused = "bad_video_id:";
  } else if (!json_text(root, "upload_token", token) || !visible_token(token)) {
    refused = "bad_upload_token:";
  } else if (!host.empty() ? !server_host(host) : task.server_address().empty()) {
    refused = "bad_server_uri:";
  }
  if (refused) {
    task.set_failure(FAILURE_BAD_REPLY, refused + r.answer);
    return CREATE_NO_ANSWER;
  }
  task.set_video_id(vid);
  task.take_upload_token(token);
  if (task.server_address().empty()) task.set_server_name(host);
  // Only an explicit answer other than "no" means the site already has the
  // file; without the member the file is sent (the gateway then reports
  // the upload finished at once if it has it after all).
  std::string instant;
  if (json_text(root, "instant_upload_ok", instant) && instant != "no") task.set_instant();
  return CREATE_UPLOAD_NEEDED;
}

}  // namespace

int create_upload(UploadingTask& task, Vesto_Upload_Ctrl& ctrl) {
  if (task.has_token() && task.server_address().empty() && task.server_name().empty()) {
    // Cut short between the create and the look-up of its server (a kill):
    // that upload cannot be reached. The site is told, and a new one made.
    cancel_upload(task, "", ctrl);
    task.forget_upload();
  }
  if (!task.has_token()) {
    const int made = make_upload(task, ctrl);
    if (made != CREATE_UPLOAD_NEEDED) return made;
  }
  if (task.server_address().empty()) {
    std::string address;
    std::string detail;
    if (!resolve_server(task, ctrl, task.server_name(), address, detail)) {
      task.set_failure(FAILURE_NETWORK, detail);
      return CREATE_UNREACHABLE;
    }
    task.set_server(address);
  }
  return task.instant() ? CREATE_INSTANT : CREATE_UPLOAD_NEEDED;
}

bool create_file(UploadingTask& task, Vesto_Upload_Ctrl& ctrl, bool* no_answer) {
  const Task_Record t = task.record();
  // The extension of the file's own name, not of a folder above it.
  const std::string name = t.filename.substr(t.filename.find_last_of('/') + 1);
  const auto dot = name.find_last_of('.');
  const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  const std::string body = "upload_token=" + enc(t.token) + "&file_size=" + enc(t.filesize) +
                           "&ext=" + enc(ext) + "&slice_length=512";
  const Api_Result r =
      api_post(ctrl, gateway_url(task, "/gupload/create_file"), body, false, &task);
  Json::Value root;
  if (!read_answer(task, r, root, true, no_answer)) return false;
  if (!root.isMember("error")) return true;
  int64_t code = 0;
  error_code_of(root, code);
  // The file is known already: the upload goes on where it was.
  if (code == 120010211 || code == 120010212 || code == 120010221) return true;
  if (code == SITE_NO_SLICE_NOW || code == SITE_TOKEN_EXPIRED) {
    task.set_failure(FAILURE_NETWORK, "token_expired:" + r.answer);
  }
  return false;
}

bool check_upload(UploadingTask& task, Vesto_Upload_Ctrl& ctrl, int& answer, std::string& server_ip,
                  bool* no_answer, double* percent_out, bool* untrue, bool* refused) {
  answer = CHECK_NOTHING;
  if (percent_out) *percent_out = -1;
  if (untrue) *untrue = false;
  if (refused) *refused = false;
  auto untrue_answer = [&](const char* what, const std::string& text) {
    task.set_failure(FAILURE_BAD_REPLY, what + text);
    if (untrue) *untrue = true;
    return false;
  };
  const std::string url = gateway_url(task, "/gupload/check?upload_token=") + enc(task.token());
  const Api_Result r = api_get(ctrl, url, false, &task);
  Json::Value root;
  bool away = false;
  if (!read_answer(task, r, root, true, &away)) {
    if (no_answer) *no_answer = away;
    // An answer that is there and no JSON (a proxy's or a portal's page)
    // is not the gateway's: no later check differs.
    if (untrue && !away) *untrue = true;
    return false;
  }
  if (no_answer) *no_answer = false;
  // A refusal of the check (a log-in a proxy asks for, no such route) is
  // not mended by asking again either.
  if (r.status >= 300 && r.status <= 499) {
    task.set_failure(FAILURE_REFUSED, "http_status:" + std::to_string(r.status));
    if (untrue) *untrue = true;
    return false;
  }
  if (root.isMember("error")) {
    int64_t code = 0;
    if (error_code_of(root, code) && code == SITE_TOKEN_EXPIRED) {
      task.set_failure(FAILURE_NETWORK, "token_expired:" + r.answer);
    } else {
      task.set_failure_detail(refusal_note("check_refused:", root));
      if (refused) *refused = true;
    }
    return false;
  }
  std::string percent;
  if (json_text(root, "transferred_percent", percent)) {
    const double share = std::strtod(percent.c_str(), nullptr);
    if (!(share >= 0 && share <= 100)) return untrue_answer("bad_percent:", r.answer);
    if (share > 0) answer = CHECK_SOME;
    if (percent_out) *percent_out = share;
  }
  bool finished = false;
  if (json_bool(root, "finished", finished) && finished) answer = CHECK_FINISHED;
  json_text(root, "upload_server_ip", server_ip);
  // It goes back to the site in the commit: an address, or nothing.
  if (!server_ip.empty() && !server_host(server_ip)) {
    server_ip.clear();
    return untrue_answer("bad_server_ip:", r.answer);
  }
  return true;
}

bool commit_upload(const std::string& server_ip, UploadingTask& task, Vesto_Upload_Ctrl& ctrl,
                   bool with_ip, bool* no_answer, bool* token_refused, bool* refused) {
  if (token_refused) *token_refused = false;
  if (refused) *refused = false;
  std::string body = "access_token=" + enc(ctrl.access_token()) + "&client_id=" + enc(client_id()) +
                     "&upload_token=" + enc(task.token());
  if (with_ip) body += "&upload_server_ip=" + enc(server_ip);
  const std::string share = task.share();
  if (!share.empty()) body += "&shareType=" + enc(share);
  const Api_Result r = api_post(ctrl, api_url("/v2/uploads/commit.json"), body, false, &task);
  Json::Value root;
  if (!read_answer(task, r, root, false, no_answer)) return false;
  if (root.isMember("error")) {
    int64_t code = 0;
    if (error_code_of(root, code) && (code == 1008 || code == 1009)) {
      if (token_refused) *token_refused = true;
      task.set_failure(FAILURE_NETWORK, "token_expired:" + r.answer);
      return false;
    }
    task.set_failure(FAILURE_NETWORK, refusal_note("commit_refused:", root));
    if (refused) *refused = true;
    return false;
  }
  std::string vid;
  if (!json_text(root, "video_id", vid)) return false;
  // The commit names the video the create made; another one is not ours.
  const std::string created = task.vid();
  if (!plain_id(vid) || (!created.empty() && vid != created)) {
    task.set_failure(FAILURE_BAD_REPLY, "wrong_video_id:" + r.answer);
    return false;
  }
  task.set_video_id(vid);
  return true;
}

bool cancel_upload(UploadingTask& task, const std::string& server_ip, Vesto_Upload_Ctrl& ctrl) {
  const std::string token = task.token();
  const std::string access = ctrl.access_token();
  if (token.empty() || access.empty()) return false;
  std::string url = api_url("/v2/uploads/cancel.json") + "?access_token=" + enc(access) +
                    "&client_id=" + enc(client_id()) + "&upload_token=" + enc(token);
  if (!server_ip.empty()) url += "&upload_server_ip=" + enc(server_ip);
  const Api_Result r = api_get(ctrl, url, false);
  if (r.answer.empty()) {
    task.set_failure(FAILURE_NETWORK, "net_down:" + std::to_string(r.code));
    return false;
  }
  Json::Value root;
  return parse_json(r.answer, root);
}

bool destroy_video(Vesto_Upload_Ctrl& ctrl, const std::string& video_id) {
  const std::string body = "client_id=" + enc(client_id()) +
                           "&access_token=" + enc(ctrl.access_token()) +
                           "&video_id=" + enc(video_id);
  const Api_Result r = api_post(ctrl, api_url("/v2/videos/destroy.json"), body, false);
  // Only an answer that says so drops the local entry; no answer keeps it.
  Json::Value root;
  return !r.answer.empty() && parse_json(r.answer, root) && root.isObject() &&
         !root.isMember("error");
}

std::string token_from_answer(const std::string& answer) {
  Json::Value root;
  std::string token;
  if (parse_json(answer, root)) {
    json_text(root, "upload_token", token);
    return token;
  }
  if (answer.size() > TOKEN_PREFIX_CHARS + UPLOAD_TOKEN_CHARS) {
    return answer.substr(TOKEN_PREFIX_CHARS, UPLOAD_TOKEN_CHARS);
  }
  return answer;
}

bool generate_token(UploadingTask& task, Vesto_Upload_Ctrl& ctrl) {
  const Task_Record t = task.record();
  const std::string& sid = t.sid;
  const std::string& fileid = t.fileid;
  const std::string url =
      api_url("/v2/uploads/info/gentoken.json") + "?client_id=" + enc(client_id()) +
      "&client_secret=" + enc(cfg::setting(cfg::settings::site1_upload_client_secret)) +
      "&sid=" + enc(sid) + "&file_id=" + enc(fileid);
  const Api_Result r = api_get(ctrl, url, true);
  if (r.code != 0 || r.answer.empty()) return false;
  const std::string token = token_from_answer(r.answer);
  if (token.empty()) return false;
  task.set_upload_token(token);
  return true;
}

bool confirm_ext_info(UploadingTask& task, Vesto_Upload_Ctrl& ctrl) {
  const Task_Record t = task.record();
  const std::string& token = t.token;
  const std::string base = t.filename.substr(t.filename.find_last_of("/\\") + 1);
  const std::string body = "client_id=" + enc(client_id()) +
                           "&access_token=" + enc(ctrl.access_token()) +
                           "&upload_token=" + enc(token) + "&file_name=" + enc(base) +
                           "&file_md5=" + enc(t.hash) + "&file_size=" + enc(t.filesize);
  const Api_Result r = api_post(ctrl, api_url("/v2/uploads/ext_info.json"), body, true);
  if (r.code != 0 || r.answer.empty()) return false;
  return token_from_answer(r.answer) == token;
}

void fetch_category_list(Vesto_Upload_Ctrl& ctrl) {
  const Api_Result r = api_get(ctrl, api_url("/v2/schemas/video/category.json"), false);
  if (r.code == 0 && !r.answer.empty()) ctrl.set_category_json(r.answer);
}

}  // namespace bo::svc::upload
