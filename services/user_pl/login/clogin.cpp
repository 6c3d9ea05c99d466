/*
 * Runs the account's logins, logout, binding and site questions, on the caller's thread or on a
 * one-worker pump. A login notes generation_ when it is asked for, fills a private Login_Info over
 * several requests without holding the record's lock, and commits it only if no logout has raised
 * generation_ since. Cookies are written before the finished record is broadcast; an own-account
 * login then sees to the remembered password and the binding. Work can be posted only after init,
 * and begin_stop or fini turns new posts away and calls running requests off.
 */
#include "services/user_pl/login/clogin.h"

#include <curl/curl.h>
#include <strings.h>

#include <algorithm>
#include <exception>
#include <utility>

#include <boost/property_tree/ptree.hpp>

#include "common/codec/base64.h"
#include "common/json/json_put.h"
#include "common/log/log_manager.h"
#include "common/platform/secret_store.h"
#include "common/text/text_convert.h"
#include "common/webapi/curl_wrapper.h"
#include "services/user_pl/config/config.h"
#include "services/user_pl/login/error_codes.h"
#include "services/user_pl/login/login_cookies.h"
#include "services/user_pl/login/open_api_answers.h"
#include "services/user_pl/module/user.h"
#include "services/user_pl/stat/user_stat.h"

namespace mev::svc::user_pl {
namespace {

using bo::common::LM_ERROR;
using bo::common::LM_INFO;
using bo::common::LM_WARNING;
using bo::platform::Secret_Result;

constexpr char TOKEN_PATH[] = "/v2/oauth2/token.json";
constexpr char MY_INFO_PATH[] = "/v2/users/myinfo.json";
constexpr char THIRD_LOGIN_PATH[] = "/v2/thirdparts/login.json";
constexpr char CORRESPOND_PATH[] = "/v2/schemas/user/correspond.json";
// The API's binding addresses end with "?"; the form goes in the body.
constexpr char GET_BAND_PATH[] = "/v2/p/passport/get_band.json?";
constexpr char CHECK_AND_BAND_PATH[] = "/v2/p/passport/check_and_band.json?";
constexpr char SHOW_PATH[] = "/v2/users/show.json";
constexpr char FRIENDSHIP_PATH[] = "/v2/users/friendship/create.json";
constexpr char GRANT_TYPE[] = "multiplatform";

// Overwrites the characters first, because clear() only resets the length and leaves the old bytes
// in the buffer.
void wipe(std::string& text) {
  std::fill(text.begin(), text.end(), '\0');
  text.clear();
}

// The text "0" counts as no id, just like an empty one.
bool is_id(const std::string& text) { return !text.empty() && text != "0"; }

struct Address_Parts {
  std::string scheme;
  std::string host;
  std::string port;
};

// False for anything libcurl does not read as a plain address, and for an
// address with credentials in it.
bool address_parts(const std::string& address, Address_Parts* out) {
  CURLU* url = curl_url();
  if (!url) return false;
  auto part = [url](CURLUPart which, std::string* to, unsigned flags) {
    char* text = nullptr;
    // On success libcurl hands over an allocated string, which has to go back through curl_free
    // once it is copied.
    if (curl_url_get(url, which, &text, flags) != CURLUE_OK) return false;
    *to = text;
    curl_free(text);
    return true;
  };
  std::string user;
  const bool ok = curl_url_set(url, CURLUPART_URL, address.c_str(), 0) == CURLUE_OK &&
                  part(CURLUPART_SCHEME, &out->scheme, 0) && part(CURLUPART_HOST, &out->host, 0) &&
                  part(CURLUPART_PORT, &out->port, CURLU_DEFAULT_PORT) &&
                  !part(CURLUPART_USER, &user, 0);
  curl_url_cleanup(url);
  return ok;
}

// The video check fetches only https addresses of the open API's own host.
bool is_open_api_address(const std::string& address) {
  Address_Parts wanted;
  Address_Parts api;
  if (!address_parts(address, &wanted) || !address_parts(open_api_address("/"), &api)) return false;
  // Host names compare without regard to case. Both schemes must be https, so if the API's own
  // address were not, no address would pass.
  return wanted.scheme == "https" && api.scheme == "https" &&
         strcasecmp(wanted.host.c_str(), api.host.c_str()) == 0 && wanted.port == api.port;
}

void send_to_window_json(const char* target, const boost::property_tree::wptree& tree) {
  // The window layer gets a bare pointer into this local string, valid only until
  // send_to_window_json returns.
  const std::wstring json = bo::common::json_to_wstring(tree);
  User::instance().send_to_window("service-find.mev-json", target,
                                  reinterpret_cast<std::intptr_t>(json.c_str()));
}

}  // namespace

CLogin::CLogin() = default;

CLogin::~CLogin() {
  stopping_ = true;
  pump_.stop(1);
  pump_.fini();
}

// --- life cycle and plumbing ---

int CLogin::init(std::intptr_t, std::intptr_t) {
  std::lock_guard<std::mutex> guard(life_lock_);
  if (state() != FINISHED) return 0;
  // Lowered before the pump starts, since post refuses work and cancelled() reports true while it
  // is up.
  stopping_ = false;
  if (pump_.prepare(1, 0, 1, "mpm_login") < 0 || pump_.start() < 0) {
    bo_log(LM_ERROR, "CLogin::init: the pump mpm_login does not start\n");
    // The state is still FINISHED here, so a later init can try again.
    pump_.stop(1);
    pump_.fini();
    return -1;
  }
  // Has to come before the move is scheduled: schedule_saved_password_move does nothing while the
  // state is FINISHED.
  set_state(INITIALIZED);
  schedule_saved_password_move();
  return 0;
}

void CLogin::begin_stop() {
  std::lock_guard<std::mutex> guard(life_lock_);
  if (state() == FINISHED) return;
  // The state stays as it is, so a later fini does not return early and still joins the pump.
  stopping_ = true;
  pump_.stop(0);
}

int CLogin::fini() {
  std::lock_guard<std::mutex> guard(life_lock_);
  if (state() == FINISHED) return 0;
  // Calls running requests off, so the join below is short.
  stopping_ = true;
  // life_lock_ is held while the pump ends, so work on the pump must never take it.
  pump_.stop(1);
  pump_.fini();
  set_state(FINISHED);
  return 0;
}

// Gives the dispatch's result, or -1 once the stop has begun. Work queued earlier may still run,
// so each login checks cancelled() for itself.
template <class F>
int CLogin::post(F work) {
  if (stopping_) {
    bo_log(LM_INFO, "CLogin::post: the program stops, nothing more is asked of the sites\n");
    return -1;
  }
  // The lambda is mutable so that the work can change what it captured, as login does when it
  // wipes its password. Standard exceptions end here and do not reach the pump's worker.
  return pump_.dispatch([work = std::move(work)]() mutable {
    try {
      work();
    } catch (const std::exception& e) {
      bo_log(LM_ERROR, "CLogin::post: %s\n", e.what());
    }
  });
}

// With generation_ at 4, a login carries 4; a logout makes it 5, and from then on each check of
// that login says cancelled, even if a newer login has started with 5.
bool CLogin::cancelled(std::uint64_t generation) const {
  return stopping_.load() || generation_.load() != generation;
}

// The check captures this, so the component must outlive the request that polls it.
Cancel_Check CLogin::cancel_check(std::uint64_t generation) const {
  return [this, generation] { return cancelled(generation); };
}

// The check and the write share one hold of record_lock_. As logout raises generation_ before it
// takes that lock, a commit either sees the new number and gives up, or lands first and is wiped
// by the logout's reset.
bool CLogin::commit(std::uint64_t generation, const Login_Info& work) {
  std::lock_guard<std::mutex> guard(record_lock_);
  if (cancelled(generation)) return false;
  info_ = work;
  return true;
}

// change runs under record_lock_, which is not recursive: it must not call snapshot, commit or
// update, or the thread would block on itself.
bool CLogin::update(std::uint64_t generation, const std::function<void(Login_Info&)>& change) {
  std::lock_guard<std::mutex> guard(record_lock_);
  if (cancelled(generation)) return false;
  change(info_);
  return true;
}

Login_Info CLogin::snapshot() const {
  std::lock_guard<std::mutex> guard(record_lock_);
  return info_;
}

void CLogin::broadcast() {
  // Held through the send, so no other thread refills published_ while receivers read it. Callers
  // must not hold record_lock_, which is taken inside.
  std::lock_guard<std::recursive_mutex> guard(broadcast_lock_);
  {
    std::lock_guard<std::mutex> record_guard(record_lock_);
    published_.reset();
    published_ = info_;
  }
  // record_lock_ is free again by now, so a receiver can call snapshot, is_login or logout. A
  // logout from a receiver on this thread refills the same published_, and whoever reads it
  // afterwards sees the logged-out state.
  User::instance().send("service-name.broadcast.login-state", 0, 0, 0,
                        reinterpret_cast<std::intptr_t>(&published_));
}

void CLogin::send_put_config(const std::wstring& json) {
  // The basic service sends the values back to every module; the service
  // keeps them at once all the same.
  Config::instance().take(json);
  User& user = User::instance();
  user.send("service-name.basic.put-config", 0, 0, 0,
            reinterpret_cast<std::intptr_t>(json.c_str()));
  user.send("service-name.basic.save-config-file");
}

// --- own-account login ---

void CLogin::set_login_options(bool save_password, bool auto_login) {
  Config::instance().set_login_options(save_password, auto_login);
}

int CLogin::login(std::string user_name, std::string password, int, bool asynchronous) {
  // Read when the login is asked for, not when the pump gets to it, so a logout in between also
  // calls off a login that is still waiting.
  const std::uint64_t generation = generation_.load();
  if (!asynchronous) return run_login(user_name, password, generation);
  return post([this, user_name = std::move(user_name), password = std::move(password),
               generation]() mutable {
    run_login(user_name, password, generation);
    wipe(password);
  });
}

int CLogin::run_login(const std::string& user_name, const std::string& password,
                      std::uint64_t generation) {
  Login_Info work;
  {
    std::unique_lock<std::mutex> guard(record_lock_);
    if (cancelled(generation)) return 0;
    // The same account again with the same password: nothing to ask.
    if (info_.login_state == 1 && info_.user_name == user_name && info_.password == password) {
      // broadcast locks record_lock_ itself and would block here if the guard still held it.
      guard.unlock();
      broadcast();
      return 1;
    }
    // The record shows the new account, not logged in, while the requests run. Their results
    // gather in the copy, so a half-finished login is never visible to readers.
    info_.reset();
    info_.user_name = user_name;
    info_.password = password;
    work = info_;
  }
  User_Stat::instance().count_signin(User_Stat::ATTEMPT, work);
  // A password of exactly 8191 bytes passes; one of 8192 fails here without a request, with an
  // error built like that of a transport failure.
  if (password.size() > MAX_PASSWORD_BYTES) {
    bo_log(LM_WARNING, "CLogin::login: a password of more than %zu bytes is refused\n",
           MAX_PASSWORD_BYTES);
    work.token_error = TOKEN_TRANSPORT + REQUEST_REFUSED;
    return fail_login(work, generation);
  }
  if (request_token(work, generation) != 0) {
    // A login called off leaves without a commit, count or broadcast, as the logout has already
    // set and announced the state.
    return cancelled(generation) ? 0 : fail_login(work, generation);
  }
  // The result is not looked at: the token alone makes the login good, and a failure to reach the
  // site only leaves its code in info_error.
  if (work.user_type == 5 || work.user_type == 3) get_my_info(work, generation);
  work.login_state = 1;
  work.token_error = 0;
  // The point of no return: past it the login counts as done, and a logout that comes now is met
  // by the checks in set_cookies and bind_after_login.
  if (!commit(generation, work)) return 0;
  User_Stat::instance().count_signin(User_Stat::SUCCESS, work);
  save_login_config(user_name);
  // The cookies are in their file before anyone hears of the login: the
  // window layer's web profile reads the file when the broadcast comes.
  set_cookies(generation, work);
  broadcast();
  // After the broadcast: a secret service that is slow to answer holds up
  // nobody but this pump.
  remember_password(user_name, password);
  // These are the two types for which get_band has an id to ask with.
  if (work.user_type == 3 || work.user_type == 1) bind_after_login(generation);
  return 1;
}

// Gives 0 in either case, so callers can return it as the login's result. If a logout came first,
// nothing is counted or broadcast.
int CLogin::fail_login(Login_Info& work, std::uint64_t generation) {
  work.login_state = 0;
  if (!commit(generation, work)) return 0;
  User_Stat::instance().count_signin(User_Stat::FAILURE, work);
  broadcast();
  return 0;
}

int CLogin::request_token(Login_Info& work, std::uint64_t generation) {
  Form form;
  form.add("client_id", client_id())
      .add("client_secret", client_secret())
      .add("grant_type", GRANT_TYPE)
      .add("username", work.user_name)
      .add("password", md5_lower_hex(work.password));
  const Api_Answer answer = post_open_api(TOKEN_PATH, form, cancel_check(generation));
  if (!answer.answered()) {
    // The transport code is added to a base, which keeps it apart from other errors in the same
    // field and lets it be had back by subtraction.
    work.token_error = TOKEN_TRANSPORT + answer.transport;
    bo_log(LM_WARNING, "CLogin::request_token: the request failed (%d)\n", answer.transport);
    return work.token_error;
  }
  const int rc = read_token_answer(answer.body, work);
  if (rc != 0) bo_log(LM_INFO, "CLogin::request_token: refused (%d)\n", work.token_error);
  return rc;
}

int CLogin::get_my_info(Login_Info& work, std::uint64_t generation) {
  if (work.access_token.empty()) return NOT_ASKED;
  Form form;
  form.add("client_id", client_id()).add("access_token", work.access_token);
  const Api_Answer answer = post_open_api(MY_INFO_PATH, form, cancel_check(generation));
  if (!answer.answered()) {
    work.info_error = INFO_TRANSPORT + answer.transport;
    return work.info_error;
  }
  return read_my_info_answer(answer.body, work);
}

void CLogin::save_login_config(const std::string& user_name) {
  Config& config = Config::instance();
  const bool save = config.save_password();
  // The password itself never goes to the configuration store.
  boost::property_tree::wptree tree;
  // With saving switched off the name is stored empty, and on_internet_status then finds no
  // account to log in automatically, whatever user_auto_login says.
  bo::common::json_put_wstring(tree, L"user_name", save ? bo::common::to_wide(user_name) : L"");
  bo::common::json_put_wstring(tree, L"user_pwd", L"");
  bo::common::json_put_value_4(tree, L"user_save_pwd", save);
  bo::common::json_put_value_4(tree, L"user_auto_login", config.auto_login());
  bo::common::json_put_value_4(tree, L"user_logined", true);
  send_put_config(bo::common::json_to_wstring(tree));
}

void CLogin::remember_password(const std::string& user_name, const std::string& password) {
  std::string why;
  bo::platform::Secret_Store& store = bo::platform::secret_store();
  if (Config::instance().save_password()) {
    // A store that refuses is only logged; the login has been committed and broadcast by now and
    // stands.
    if (store.store(user_name, password, &why) != Secret_Result::ok)
      bo_log(LM_WARNING, "CLogin::login: the password is not remembered: %s\n", why.c_str());
    return;
  }
  // Not remembering this time forgets what was remembered before.
  if (store.remove(user_name, &why) != Secret_Result::ok)
    bo_log(LM_INFO, "CLogin::login: no remembered password removed: %s\n", why.c_str());
}

// --- logout, state, network ---

int CLogin::logout(std::string, int, int) {
  // Raised before the record is reset. The other way round, a login could commit between the two
  // steps and bring the old account back after the logout.
  generation_.fetch_add(1);
  {
    std::lock_guard<std::mutex> guard(record_lock_);
    info_.reset();
    // Differs from the 0 of a failed login, so receivers of the broadcast can tell the two apart;
    // is_login gives 0 for both.
    info_.login_state = 3;
  }
  broadcast();
  boost::property_tree::wptree tree;
  bo::common::json_put_value_4(tree, L"user_logined", false);
  send_put_config(bo::common::json_to_wstring(tree));
  clear_cookies();
  return 1;
}

void CLogin::set_cookies(std::uint64_t generation, const Login_Info& record) {
  std::lock_guard<std::mutex> guard(cookie_lock_);
  // A logout that came after the login has cleared them already.
  if (!cancelled(generation)) write_login_cookies(record);
}

void CLogin::clear_cookies() {
  std::lock_guard<std::mutex> guard(cookie_lock_);
  clear_login_cookies();
}

int CLogin::is_login(const std::string& user_name) const {
  std::lock_guard<std::mutex> guard(record_lock_);
  // An empty name asks about whichever account there is. The record takes its name when an
  // own-account login starts, so that name gives 0, not -2, while the login runs.
  if (!user_name.empty() && user_name != info_.user_name) return -2;
  return info_.login_state == 1 ? 1 : 0;
}

void CLogin::on_internet_status(int status) {
  if (status == 3) {
    logout();
    return;
  }
  // Skips the automatic login when somebody is logged in. Two status reports in quick succession
  // may still queue two; they run one after the other, and if the first succeeds the second finds
  // the same account and password in the record and only broadcasts again.
  if (status != 1 || is_login(std::string()) == 1) return;
  Config& config = Config::instance();
  std::string user_name = config.user_name();
  if (!config.auto_login() || user_name.empty()) return;
  const std::uint64_t generation = generation_.load();
  // The password is looked up on the pump, so a slow secret store does not hold up the thread that
  // reports the status.
  post([this, user_name, generation] { auto_login(user_name, generation); });
}

void CLogin::auto_login(const std::string& user_name, std::uint64_t generation) {
  std::string password;
  std::string why;
  const Secret_Result found = bo::platform::secret_store().lookup(user_name, &password, &why);
  if (found != Secret_Result::ok) {
    bo_log(LM_INFO, "CLogin::auto_login: no automatic login: %s\n",
           found == Secret_Result::not_found ? "no password is remembered for the saved account"
                                             : why.c_str());
    return;
  }
  run_login(user_name, password, generation);
  wipe(password);
}

void CLogin::schedule_saved_password_move() {
  // Before init (the configuration comes first) there is no pump yet:
  // init schedules the move itself.
  if (state() == FINISHED) return;
  post([this] { move_saved_password(); });
}

void CLogin::move_saved_password() {
  // Taking the text empties it in Config, so of two queued moves the second finds nothing and
  // returns.
  std::string text = Config::instance().take_saved_password_text();
  if (text.empty()) return;
  const std::string user_name = Config::instance().user_name();
  std::string password = bo::utils::base64_decode_string(text);
  wipe(text);
  // Without a user name there is no key to store the password under; it is dropped, and the item
  // is blanked below all the same.
  if (!user_name.empty() && !password.empty()) {
    std::string why;
    if (bo::platform::secret_store().store(user_name, password, &why) == Secret_Result::ok) {
      bo_log(LM_INFO, "CLogin::move_saved_password: moved into the secret store\n");
    } else {
      bo_log(LM_WARNING, "CLogin::move_saved_password: the saved password is dropped: %s\n",
             why.c_str());
    }
  }
  wipe(password);
  boost::property_tree::wptree tree;
  bo::common::json_put_wstring(tree, L"user_pwd", L"");
  // Config takes this text in as well, but an empty user_pwd gives apply nothing to set aside, so
  // the move does not start itself again.
  send_put_config(bo::common::json_to_wstring(tree));
}

// --- external-account login ---

int CLogin::login_3rd(std::wstring page_json, bool asynchronous) {
  const std::uint64_t generation = generation_.load();
  if (!asynchronous) return run_login_3rd(page_json, generation);
  return post([this, page_json = std::move(page_json), generation] {
    run_login_3rd(page_json, generation);
  });
}

// Follows run_login's pattern of private copy, cancel checks and commit, but writes nothing to the
// configuration or the secret store and asks for no binding.
int CLogin::run_login_3rd(const std::wstring& page_json, std::uint64_t generation) {
  Login_Info work;
  {
    std::lock_guard<std::mutex> guard(record_lock_);
    if (cancelled(generation)) return 0;
    info_.reset();
    info_.user_type = 2;
    work = info_;
  }
  User_Stat::instance().count_signin(User_Stat::ATTEMPT, work);
  Login_Page page;
  if (!read_login_page(bo::common::to_utf8_string(page_json), &page)) {
    work.token_error = TOKEN_NOT_JSON;
    return fail_login(work, generation);
  }
  // The page's name and tokens are set first, so they are already in the record if the site's
  // answer fails and fail_login commits it.
  work.nick = work.user_name = page.trd_name;
  work.access_token = page.access_token;
  work.expires_in = page.expire_in;
  work.refresh_token = page.refresh_token;
  if (third_party_login(page, work, generation) != 0) {
    return cancelled(generation) ? 0 : fail_login(work, generation);
  }
  Form form(true);
  form.add("client_id", client_id()).add("user_id", work.user_id);
  const Api_Answer answer = post_open_api(CORRESPOND_PATH, form, cancel_check(generation));
  // Asked before the answer is judged, so that a request called off by a logout does not count as
  // a failed login.
  if (cancelled(generation)) return 0;
  if (answer.result() != 0 || answer.body.empty() || !read_correspond_answer(answer.body, work))
    return fail_login(work, generation);
  work.login_state = 1;
  work.token_error = 0;
  if (!commit(generation, work)) return 0;
  User_Stat::instance().count_signin(User_Stat::SUCCESS, work);
  // Only an account with a plid gets cookies here, and as in run_login they are written before the
  // broadcast.
  if (!work.plid.empty()) set_cookies(generation, work);
  broadcast();
  return 1;
}

int CLogin::third_party_login(const Login_Page& page, Login_Info& work, std::uint64_t generation) {
  Form form;
  form.add("client_id", client_id())
      .add("client_secret", client_secret())
      .add("appid", page.appid)
      .add("tuid", page.trd_uid)
      .add("tunm", page.trd_name)
      .add("from", "vsebo")
      .add("access_token", page.access_token)
      .add("refresh_token", page.refresh_token)
      .add("expire_in", page.expire_in)
      .add("r_expire_in", page.r_expire_in)
      .add("user_grade_type", page.user_grade_type)
      .add("token_secret", page.token_secret)
      .add("userinfo", "1");
  // Left out of the form altogether when the page names no bound account, rather than sent empty.
  if (!page.bound_uid.empty()) form.add("uid", page.bound_uid);
  const Api_Answer answer = post_open_api(THIRD_LOGIN_PATH, form, cancel_check(generation));
  if (answer.result() != 0 || answer.body.empty()) {
    bo_log(LM_INFO, "CLogin::third_party_login: refused (%d)\n", answer.result());
    return -1;
  }
  return read_third_login_answer(answer.body, work);
}

// --- account binding ---

int CLogin::get_band(std::uint64_t generation) {
  Login_Info work = snapshot();
  std::string uid;
  const char* user_type = "";
  if (work.user_type == 3) {
    uid = work.user_id;
    user_type = "0";
  } else if (work.user_type == 1) {
    uid = work.plid;
    user_type = "1";
  }
  // Catches a missing id as well as the user types that set none above.
  if (uid.empty()) return NOT_ASKED;
  Form form;
  form.add("client_id", client_id()).add("uid", uid).add("user_type", user_type);
  const Api_Answer answer = post_open_api(GET_BAND_PATH, form, cancel_check(generation));
  int rc = 0;
  if (!answer.answered()) {
    work.info_error = BAND_QUERY_TRANSPORT + answer.transport;
    rc = work.info_error;
  } else {
    rc = read_band_answer(answer.body, work);
  }
  // Done after a failure too, so that info_error reaches the record.
  take_binding(generation, work);
  return rc;
}

int CLogin::check_and_band(std::wstring* error_text, const std::string& vs_password,
                           const std::string& pl_password, const std::string& vp_password,
                           std::uint64_t generation) {
  Login_Info work = snapshot();
  if (work.email.empty()) return NOT_ASKED;
  Form form;
  form.add("client_id", client_id());
  // Ids that are empty or "0", and passwords that are empty, stay out of the form, so the site
  // sees only what is known.
  if (is_id(work.user_id)) form.add("vsid", work.user_id);
  if (is_id(work.plid)) form.add("plid", work.plid);
  form.add("email", work.email);
  if (!vs_password.empty()) form.add("vs_password", md5_lower_hex(vs_password));
  if (!pl_password.empty()) form.add("pl_password", md5_lower_hex(pl_password));
  if (!vp_password.empty()) form.add("vp_password", md5_lower_hex(vp_password));
  const Api_Answer answer = post_open_api(CHECK_AND_BAND_PATH, form, cancel_check(generation));
  std::string text;
  int rc = 0;
  if (!answer.answered()) {
    work.info_error = BAND_TRANSPORT + answer.transport;
    rc = work.info_error;
  } else {
    rc = read_check_and_band_answer(answer.body, work, &text);
  }
  // Written on failure as well; when the site gave no answer the text is empty. bind_after_login
  // passes null because it shows no text.
  if (error_text) *error_text = bo::common::to_wide(text);
  take_binding(generation, work);
  return rc;
}

// Copies only the binding's fields. The request ran on a snapshot without the lock, and writing
// the whole copy back would undo other changes made to the record meanwhile.
void CLogin::take_binding(std::uint64_t generation, const Login_Info& work) {
  update(generation, [&work](Login_Info& record) {
    record.user_id = work.user_id;
    record.plid = work.plid;
    record.vpid = work.vpid;
    record.user_type = work.user_type;
    record.band_type = work.band_type;
    record.email = work.email;
    record.info_error = work.info_error;
  });
}

void CLogin::bind_after_login(std::uint64_t generation) {
  if (get_band(generation) != 0 || cancelled(generation)) return;
  // A fresh copy, because get_band puts its findings into the record and returns only a code.
  const Login_Info record = snapshot();
  boost::property_tree::wptree tree;
  switch (record.band_type) {
    case 1:
    case 3: {
      // These kinds are bound at once with no password, and the window layer is told the outcome,
      // good or bad.
      const bool bound = check_and_band(nullptr, "", "", "", generation) == 0;
      if (cancelled(generation)) return;
      bo::common::json_put_value_4(tree, L"band_result", bound);
      send_to_window_json("gui.bind.login_bind_result", tree);
      return;
    }
    case 2: bo::common::json_put_value(tree, L"band_type", 0); break;
    // The window layer gets its own numbering: a record of kind 2 is sent as 0, and kind 4 as 2,
    // the latter only when no e-mail is known. Other kinds send nothing.
    case 4:
      if (!record.email.empty()) return;
      bo::common::json_put_value(tree, L"band_type", 2);
      break;
    default: return;
  }
  bo::common::json_put_value(tree, L"user_type", record.user_type);
  send_to_window_json("gui.bind.login_bind_prompt", tree);
}

int CLogin::band_request(const std::string& pwd_old, const std::string& pwd_confirm, int user_type,
                         std::wstring* description) {
  if (user_type != 1 && user_type != 3) return -1;
  const std::string password = snapshot().password;
  const std::uint64_t generation = generation_.load();
  // The record's password belongs to the logged-in side and the typed one to the other. For type 1
  // it goes in as pl_password with pwd_old as vs_password; for type 3 the two change places.
  if (user_type == 1)
    return check_and_band(description, pwd_old, password, pwd_confirm, generation);
  return check_and_band(description, password, pwd_old, pwd_confirm, generation);
}

// --- subscriptions and the video check ---

Api_Answer CLogin::ask_about_account(const char* path, const std::string& account) {
  Form form;
  form.add("client_id", client_id())
      .add("access_token", snapshot().access_token)
      .add("user_name", account);
  // The generation is read as the request starts, so a logout during the request calls it off.
  return post_open_api(path, form, cancel_check(generation_.load()));
}

int CLogin::check_subscribe(std::string account, bool asynchronous) {
  if (asynchronous) {
    // The pump runs the same method with the flag off; the caller learns only whether the post
    // worked.
    return post([this, account = std::move(account)] { check_subscribe(account, false); });
  }
  // The caller's result does not matter: only a readable "following" does.
  return read_following_answer(ask_about_account(SHOW_PATH, account).body) ? 0 : -1;
}

int CLogin::subscribe(std::string account, bool asynchronous) {
  if (asynchronous) {
    return post([this, account = std::move(account)] { subscribe(account, false); });
  }
  const Api_Answer answer = ask_about_account(FRIENDSHIP_PATH, account);
  if (answer.result() != 0) return -1;
  return read_friendship_answer(answer.body, account) ? 0 : -1;
}

int CLogin::check_videos(std::string address, bool asynchronous) {
  if (!asynchronous) return run_check_videos(address);
  return post([this, address = std::move(address)] { run_check_videos(address); });
}

int CLogin::run_check_videos(const std::string& address) {
  std::string payload;
  if (!is_open_api_address(address)) {
    bo_log(LM_WARNING, "CLogin::check_videos: not an address of the open API: %s\n",
           bo::webapi::url_for_log(address).c_str());
  } else {
    // Asks only about the program's stop, so a logout does not break off the fetch.
    const Api_Answer answer = get_address(address, [this] { return stopping_.load(); });
    if (answer.result() == 0) payload = answer.body;
  }
  // Sent in every case: a refused address or a failed fetch arrives as an empty text, so the
  // window layer still gets its reply. The pointer is good only during the call.
  User::instance().send_to_window("service-find.mev-json.check_vesto_video",
                                  "gui.check_vesto_video",
                                  reinterpret_cast<std::intptr_t>(payload.c_str()));
  return 0;
}

}  // namespace mev::svc::user_pl
