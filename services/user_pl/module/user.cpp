/*
 * Connects the host's messages to the login, configuration and statistics singletons. The host
 * calls module_callback, which passes the message to handle; "internal.json" requests go on to
 * User::on_message, which answers with JSON in the host's buffer. Startup and end are serialized
 * by one lock, and the state FINISHED marks a service that is not running. Two flags outside that
 * lock turn requests away: closing_ while an end is in progress, finished_for_good_ after the
 * final one. The host entry must be stored by fill_module_descriptor before startup can succeed.
 */
#include "services/user_pl/module/user.h"

#include <cstring>

#include <boost/property_tree/ptree.hpp>

#include "common/io/memory_buffer.h"
#include "common/json/json_document.h"
#include "common/json/json_put.h"
#include "common/module/plugin_descriptor.h"
#include "common/log/log_manager.h"
#include "common/text/text_convert.h"
#include "common/webapi/vesto_v2api_caller.h"
#include "services/user_pl/config/config.h"
#include "services/user_pl/login/clogin.h"
#include "services/user_pl/login/login_cookies.h"
#include "services/user_pl/stat/user_stat.h"

namespace mev::svc::user_pl {
namespace {

using bo::common::json_put_value;
using bo::common::json_put_value_4;
using bo::common::json_put_wstring;
using bo::common::to_utf8_string;
using bo::common::to_wide;

constexpr std::uint32_t WINDOW_REPLY_BYTES = 1024;

bool is(const char* message, const char* name) { return std::strcmp(message, name) == 0; }

std::string text_at(const bo::common::Json_Document& request, const wchar_t* key) {
  return to_utf8_string(request.get_string(key));
}

int handle(const char* message, std::intptr_t p2, std::intptr_t p3, std::intptr_t p4) {
  User& user = User::instance();
  if (is(message, "internal.json")) {
    // For this message p2 is the reply buffer, p3 the target's name and p4 the wide request text.
    if (p2 == 0 || p3 == 0 || p4 == 0) return 0;
    return user.on_message(reinterpret_cast<const char*>(p3), reinterpret_cast<const wchar_t*>(p4),
                           reinterpret_cast<Memory_Buffer*>(p2));
  }
  if (is(message, "internal.init") || is(message, "internal.desktop-start")) {
    user.startup();
    return 0;
  }
  if (is(message, "internal.pre-stop")) {
    // This only tells the login to begin stopping; the state changes later, with the stop or fini
    // message.
    CLogin::instance().begin_stop();
    return 0;
  }
  // After these two the service can start again; after "internal.fini" it cannot.
  if (is(message, "internal.stop") || is(message, "internal.desktop-close"))
    return user.fini(false);
  if (is(message, "internal.fini")) return user.fini(true);
  if (is(message, "internal.get-config")) {
    if (p2 == 0 || p4 == 0) return -1;
    std::wstring answer;
    if (Config::instance().answer(reinterpret_cast<const wchar_t*>(p4), &answer) < 0) return -1;
    append_reply(reinterpret_cast<Memory_Buffer*>(p2), answer);
    return 0;
  }
  if (is(message, "internal.put-config")) {
    if (p4 == 0) return 0;
    Config::instance().take(reinterpret_cast<const wchar_t*>(p4));
    // This comes after take, so the new settings have been handed over by the time the move is
    // scheduled.
    CLogin::instance().schedule_saved_password_move();
    return 0;
  }
  if (is(message, "internal.logm")) {
    if (p3 != 0) bo::common::install_log(reinterpret_cast<bo::common::Log_Manager*>(p3), false);
    return 0;
  }
  if (is(message, "internal.collect-stat")) {
    if (p2 == 0) return 0;
    return User_Stat::instance().collect(reinterpret_cast<Memory_Buffer*>(p2));
  }
  if (is(message, "internal.internet-status")) {
    // Once the service has ended, a late status message must not reach the login. The logout
    // message below is held back the same way.
    if (user.state() != bo::common::Module::FINISHED) {
      CLogin::instance().on_internet_status(static_cast<int>(p3));
    }
    return 0;
  }
  // An expired or revoked token, found by a web API caller of any module.
  if (is(message, "internal.logout")) {
    if (user.state() != bo::common::Module::FINISHED) CLogin::instance().logout();
    return 0;
  }
  // "internal.servertime" and everything else: accepted, nothing to do.
  return 0;
}

}  // namespace

bool append_reply(Memory_Buffer* reply, const std::wstring& text) {
  if (reply == nullptr) return false;
  if (text.empty()) return true;
  // The count includes the terminating NUL. With 4-byte wchar_t, "ok" is 3 * 4 = 12 bytes.
  const std::uint64_t bytes = (text.size() + 1) * sizeof(wchar_t);
  // The append takes a 32-bit length, so an oversized text is refused before the cast could cut
  // it.
  if (bytes > UINT32_MAX / 2) return false;
  // The wide NUL goes in with the text and is then left out of the length.
  if (reply->append(text.c_str(), static_cast<std::uint32_t>(bytes)) == 0) return false;
  // The NUL stays in memory behind the text, but the length excludes it: of the 12 bytes for "ok",
  // 8 count.
  reply->end -= sizeof(wchar_t);
  return true;
}

int fill_module_descriptor(Module_Descriptor* descriptor, int index) {
  const bo::common::Plugin_Identity identity{Version(2, 0, 1, 1200), MODULE_ID, MODULE_ORDER,
                                             "user_pl", "mev_user_pl"};
  if (bo::common::fill_plugin_descriptor(descriptor, index, identity, module_callback) < 0)
    return -1;
  // The entry is read from the descriptor only after the fill has succeeded.
  User::instance().set_host_entry(descriptor->host_entry);
  // A web API caller of this plug-in that meets an expired token tells the
  // service through the same entry.
  VesTo_V2Api_Caller::set_notification_entry(descriptor->host_entry);
  return 0;
}

int module_callback(const char* message, std::intptr_t, std::intptr_t p2, std::intptr_t p3,
                    std::intptr_t p4) {
  return bo::common::guarded_module_call("mev_user_pl", message,
                                         [&] { return handle(message, p2, p3, p4); });
}

User::~User() = default;

// Starting does nothing here; startup() does the work on an init message or the first request.
int User::start() { return 0; }

int User::fini() { return fini(false); }

// Both flags are set before waiting for the lock. Requests are thus refused at once, and a startup
// waiting for the same lock sees the final end in its second check. A repeated call finds FINISHED
// and does not end the login again.
int User::fini(bool final) {
  if (final) finished_for_good_ = true;
  closing_ = true;
  {
    std::lock_guard<std::mutex> guard(life_lock_);
    if (state() != FINISHED) {
      CLogin::instance().fini();
      set_state(FINISHED);
    }
  }
  closing_ = false;
  return 0;
}

// The checks run once without the lock, as a cheap way out for a running service, and again under
// it, because another thread may have started or ended the service meanwhile. The static below
// clears the cookies once per process, at the first start whose login init succeeds, so a restart
// leaves the file alone.
int User::startup() {
  if (finished_for_good_) return -1;
  if (state() != FINISHED) return 0;
  std::lock_guard<std::mutex> guard(life_lock_);
  if (finished_for_good_) return -1;
  if (state() != FINISHED) return 0;
  if (host_entry_.load() == nullptr) return -1;
  Config::instance();
  if (CLogin::instance().init(0, 0) < 0) return -1;
  // Cookies left by an earlier run belong to a login that is over.
  static const bool cookies_cleared = (clear_login_cookies(), true);
  (void)cookies_cleared;
  // The state is set last: a failure above leaves FINISHED, and a later call tries again.
  set_state(INITIALIZED);
  return 0;
}

int User::send(const char* message, std::intptr_t p1, std::intptr_t p2, std::intptr_t p3,
               std::intptr_t p4) {
  // One load into a local makes the null test and the call use the same pointer.
  Host_Entry entry = host_entry_.load();
  return entry ? entry(message, p1, p2, p3, p4) : -1;
}

int User::send_to_window(const char* message, const char* target, std::intptr_t payload) {
  // The reply buffer lives only for this call and its content is dropped; just the entry's result
  // is returned.
  Memory_Buffer reply(nullptr, WINDOW_REPLY_BYTES, 1);
  return send(message, 0, reinterpret_cast<std::intptr_t>(&reply),
              reinterpret_cast<std::intptr_t>(target), payload);
}

int User::on_message(const std::string& target, const std::wstring& request, Memory_Buffer* reply) {
  if (closing_ || finished_for_good_) return 0;
  // A request starts the service if no init message has. The result is not checked, so the request
  // is still handled after a failed start.
  startup();
  if (target.rfind("user_pl", 0) != 0) return 0;
  bo::common::Json_Document doc;
  doc.parse(request);
  CLogin& login = CLogin::instance();
  boost::property_tree::wptree out;

  if (target == "user_pl.login") {
    // The options are set before the login they apply to.
    login.set_login_options(bo::common::json_node_get_bool(L"user_save_pwd", doc),
                            bo::common::json_node_get_bool(L"user_auto_login", doc));
    login.login(text_at(doc, L"user_id"), text_at(doc, L"password"),
                bo::common::json_node_get_int(L"timeout", doc), true);
    return 0;
  }
  if (target == "user_pl.3rd-login") {
    login.login_3rd(request, true);
    return 0;
  }
  if (target == "user_pl.get-userid") {
    json_put_wstring(out, L"user_id", to_wide(login.snapshot().plid));
  } else if (target == "user_pl.get-user-pic") {
    json_put_wstring(out, L"user_pic", to_wide(login.snapshot().user_pic));
  } else if (target == "user_pl.get-nickname") {
    // One snapshot serves both values, so they come from the same record.
    const Login_Info record = login.snapshot();
    json_put_wstring(out, L"user_nick", to_wide(record.name));
    json_put_wstring(out, L"user_name", to_wide(record.user_name));
  } else if (target == "user_pl.is-login") {
    json_put_value(out, L"login_state", login.is_login(std::string()) == 1 ? 1 : 0);
  } else if (target == "user_pl.logout") {
    login.logout();
    return 0;
  } else if (target == "user_pl.check_and_band") {
    const int user_type = bo::common::json_node_get_int(L"user_type", doc);
    // Only kinds 1 and 3 can ask for a binding; anything else fails without a reply.
    if (user_type != 1 && user_type != 3) return -1;
    std::wstring description;
    const int rc = login.band_request(text_at(doc, L"pwd_old"), text_at(doc, L"pwd_confirm"),
                                      user_type, &description);
    json_put_value_4(out, L"band_result", rc == 0);
    json_put_wstring(out, L"band_desc", description);
  } else if (target == "user_pl.get_user_type") {
    json_put_value(out, L"user_type", login.snapshot().user_type);
  } else if (target == "user_pl.check_subscribe") {
    // The call returns 0 for yes, so the answer turns it round into "1".
    json_put_wstring(out, L"subscribed",
                     login.check_subscribe(text_at(doc, L"user_id"), false) == 0 ? L"1" : L"0");
  } else if (target == "user_pl.subscribe") {
    json_put_wstring(out, L"subscribed",
                     login.subscribe(text_at(doc, L"user_id"), false) == 0 ? L"1" : L"0");
  } else if (target == "user_pl.checkvideos") {
    // The login gets the whole request text as UTF-8, not the parsed document.
    login.check_videos(to_utf8_string(request), true);
    return 0;
  } else {
    return 0;
  }
  // Only branches that filled the tree get here; commands and unknown targets have returned
  // without a reply.
  append_reply(reply, bo::common::json_to_wstring(out));
  return 0;
}

}  // namespace mev::svc::user_pl
