/*
 * Runs fresh copies of the plug-in in a recording harness against the simulated site, and turns
 * what it sends and answers into values that tests can compare. Loading gives the plug-in its
 * settings and log before init, and handlers installed once per test copy message data out while a
 * message is being delivered. A login is asynchronous: a test sends the request, then waits for
 * the next login-state broadcast. The broadcast list is shared between delivery and the test, so
 * lock_ guards it. Tear-down ends the plug-in first and then searches its logs, configuration
 * payloads and cookie file for secrets.
 */
#include "tests/services/user_pl/user_service_fixture.h"

#include <json/json.h>

#include <filesystem>
#include <memory>

#include "common/codec/base64.h"
#include "common/config/settings_catalogue.h"
#include "common/platform/secret_store.h"
#include "common/text/text_convert.h"
#include "common/user/login_cookie_file.h"
#include "tests/support/test_env.h"

namespace user_pl_test {

namespace fs = std::filesystem;
using aro::test::Recorded_Message;

// The null pointer ends the search in expect_free_of_secrets, so a new account's password goes
// before it.
const char* const ACCOUNT_PASSWORDS[] = {
    "alice-pw", "alice-pallo", "bob-pw",
    "carol-pw", "dave-pw",     "erin-pw",
    "frank-pw", "grace-pw",    "p\xc3\xa4ss w\xc3\xb6rd&=",
    "heidi-pw", nullptr,
};

namespace {

// SetUp forgets the kept password of each name here; an account left out could carry its password
// into the next test.
const char* const ACCOUNT_NAMES[] = {"alice", "bob",   "carol",           "dave", "erin", "frank",
                                     "grace", "heidi", "Zo\xc3\xab & Co", nullptr};

// A copy of the plug-in file under a new name loads as a module of its own.
fs::path fresh_plugin_copy() {
  const fs::path dir = aro::test::make_temp_subdir("user_pl");
  // The file name is fixed, so the directory must be new for each copy: copy_file throws if the
  // target exists.
  const fs::path copy = dir / "mev_user_pl.so";
  fs::copy_file(ARO_USER_PL_PLUGIN, copy);
  return copy;
}

// Malformed or empty text gives a null value instead of a failure. Callers check isObject before
// they look up a member.
Json::Value parse_wide(const std::wstring& json) {
  const std::string text = bo::common::to_utf8_string(json);
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) return Json::Value();
  return root;
}

void expect_free_of_secrets(const std::string& where, const std::string& text) {
  for (const char* const* p = ACCOUNT_PASSWORDS; *p; ++p) {
    EXPECT_EQ(text.find(*p), std::string::npos) << where << " holds a password";
    // This finds a password encoded on its own, such as "bob-pw" as "Ym9iLXB3"; inside a longer
    // encoded text the letters could differ.
    EXPECT_EQ(text.find(bo::utils::base64_encode(std::string(*p))), std::string::npos)
        << where << " holds a password in Base64";
  }
  const std::string secret(bo::config::settings::site1_client_secret.default_value);
  EXPECT_EQ(text.find(secret), std::string::npos) << where << " holds the client secret";
}

}  // namespace

// An empty result can mean bad JSON, a missing key, a value that is not a string, or a stored
// empty string. For {"a":1} the key "a" gives an empty text too. Use json_has to tell a missing
// key from an empty value.
std::wstring json_value(const std::wstring& json, const std::wstring& key) {
  const Json::Value root = parse_wide(json);
  const std::string name = bo::common::to_utf8_string(key);
  if (!root.isObject() || !root.isMember(name) || !root[name].isString()) return std::wstring();
  return bo::common::to_wide(root[name].asString());
}

bool json_has(const std::wstring& json, const std::wstring& key) {
  const Json::Value root = parse_wide(json);
  return root.isObject() && root.isMember(bo::common::to_utf8_string(key));
}

std::string narrow(const std::wstring& text) { return bo::common::to_utf8_string(text); }

void User_Service::SetUp() {
  Sitesim_Fixture::SetUp();
  for (const char* const* name = ACCOUNT_NAMES; *name; ++name)
    bo::platform::memory_secret_store().remove(*name, nullptr);
  std::error_code ec;
  fs::remove(bo::user::login_cookie_file_path(), ec);
  start_plugin();
}

void User_Service::start_plugin(const Settings& settings, int flags) {
  load_plugin(settings, flags);
  // A failed ASSERT in load_plugin returns only from that function, so this check keeps init from
  // going to a plug-in that did not load.
  if (!harness_.callback()) return;
  ASSERT_EQ(harness_.send("internal.init"), 0);
}

void User_Service::load_plugin(const Settings& settings, int flags) {
  // A copy loaded before ends first, as the host ends a module.
  if (harness_.callback()) harness_.send("internal.fini");
  write_settings(settings);
  // Every copy of the plug-in may log into it until the process ends.
  static auto* const process_logs = new std::vector<std::unique_ptr<bo::common::Log_Manager>>();
  process_logs->push_back(std::make_unique<bo::common::Log_Manager>());
  // log_ follows the newest copy, while logs_ keeps the log of each copy this test loaded, so
  // TearDown can search them all.
  log_ = process_logs->back().get();
  logs_.push_back(log_);
  log_->set_sinks(bo::common::MEM);
  log_->set_mask(bo::common::LM_DEBUG | bo::common::LM_INFO | bo::common::LM_WARNING |
                 bo::common::LM_ERROR);
  if (!readers_set_) install_readers();
  ASSERT_EQ(harness_.load(fresh_plugin_copy(), flags), 0);
  if (!harness_.callback()) return;
  // The log is handed over before init, so that messages written during init are recorded too.
  ASSERT_EQ(harness_.send("internal.logm", 0, 0, reinterpret_cast<std::intptr_t>(log_)), 0);
}

void User_Service::install_readers() {
  readers_set_ = true;
  harness_.set_reader("service-name.broadcast.login-state", [this](Recorded_Message* m) {
    std::lock_guard<std::mutex> guard(lock_);
    // The record is copied because p4 is only a pointer to the sender's data and tests read it
    // later.
    broadcasts_.push_back(*reinterpret_cast<const Login_Info*>(m->p4));
  });
  harness_.set_reader("service-name.basic.put-config", [](Recorded_Message* m) {
    if (m->p4) m->payload = reinterpret_cast<const wchar_t*>(m->p4);
  });
  harness_.set_reader("service-find.mev-json.check_vesto_video", [](Recorded_Message* m) {
    if (m->p3) m->target = reinterpret_cast<const char*>(m->p3);
    if (m->p4) m->bytes = reinterpret_cast<const char*>(m->p4);
  });
  // The basic service sends changed keys back to every module.
  harness_.answer("service-name.basic.put-config", [this](const Recorded_Message& m) {
    // Passes on the payload text the reader above copied, so that reader has to stay in place; the
    // sender gets the plug-in's own result.
    return harness_.send("internal.put-config", 0, 0, 0,
                         reinterpret_cast<std::intptr_t>(m.payload.c_str()));
  });
  // The host routes "service-name.user_pl.<verb>" to the module as
  // "internal.<verb>".
  harness_.answer("service-name.user_pl.logout",
                  [this](const Recorded_Message&) { return harness_.send("internal.logout"); });
}

void User_Service::TearDown() {
  // The plug-in ends before the searches, so what it writes while ending is searched as well.
  if (harness_.callback()) harness_.send("internal.fini");
  for (bo::common::Log_Manager* log : logs_) expect_free_of_secrets("the log", log->memory_text());
  for (const std::wstring& payload : put_configs())
    expect_free_of_secrets("a put-config payload", narrow(payload));
  expect_free_of_secrets("the cookie file",
                         aro::test::read_file(bo::user::login_cookie_file_path()));
  Sitesim_Fixture::TearDown();
}

int User_Service::request(const std::string& target, const std::wstring& payload,
                          std::wstring* reply) {
  Memory_Buffer buffer(nullptr, 1024, 1);
  const int rc = harness_.send("internal.json", 0, reinterpret_cast<std::intptr_t>(&buffer),
                               reinterpret_cast<std::intptr_t>(target.c_str()),
                               reinterpret_cast<std::intptr_t>(payload.c_str()));
  if (reply) {
    // The length is in bytes: with a four-byte wchar_t, 8 bytes make 2 characters. Taking the
    // count from the buffer avoids relying on a terminating zero.
    const std::size_t chars = buffer.length() / sizeof(wchar_t);
    reply->assign(reinterpret_cast<const wchar_t*>(buffer.begin), chars);
  }
  return rc;
}

std::wstring User_Service::reply_of(const std::string& target, const std::wstring& payload) {
  std::wstring reply;
  request(target, payload, &reply);
  return reply;
}

// Returns once the request is accepted, not when the login is decided; the outcome comes as a
// broadcast. The two flags travel as the texts "true" and "false", not as JSON booleans.
void User_Service::send_login(const std::string& name, const std::string& password, bool save,
                              bool auto_login) {
  Json::Value body;
  body["user_id"] = name;
  body["password"] = password;
  body["user_save_pwd"] = save ? "true" : "false";
  body["user_auto_login"] = auto_login ? "true" : "false";
  body["timeout"] = "100000";
  const std::string text = Json::writeString(Json::StreamWriterBuilder(), body);
  EXPECT_EQ(request("user_pl.login", bo::common::to_wide(text)), 0);
}

// n counts from 1 over the whole test, so n = 1 reads index 0, and 0 is not a valid argument. A
// time-out gives login_state -1, which differs from the states 0, 1 and 3 that tests expect.
Login_Info User_Service::broadcast(std::size_t n, std::chrono::milliseconds timeout) {
  if (!harness_.wait_for_message("service-name.broadcast.login-state", timeout, nullptr, n)) {
    Login_Info none;
    none.login_state = -1;
    return none;
  }
  std::lock_guard<std::mutex> guard(lock_);
  return broadcasts_.at(n - 1);
}

std::size_t User_Service::broadcast_count() const {
  std::lock_guard<std::mutex> guard(lock_);
  return broadcasts_.size();
}

Login_Info User_Service::login(const std::string& name, const std::string& password, bool save,
                               bool auto_login) {
  // Counted before sending, since the answer may arrive before send_login returns. With 2 earlier
  // broadcasts this waits for the third, so another broadcast in between, such as a logout's,
  // would be taken for the answer.
  const std::size_t before = broadcast_count();
  send_login(name, password, save, auto_login);
  return broadcast(before + 1);
}

// Posts a video check and waits for its message, which shows that work queued earlier has run, as
// long as the plug-in handles its queue in order. Counting first keeps an earlier check from
// ending the wait.
void User_Service::drain_pump() {
  const char* const checked = "service-find.mev-json.check_vesto_video";
  const std::size_t before = harness_.count(checked);
  ASSERT_EQ(request("user_pl.checkvideos", L"file:///drain"), 0);
  ASSERT_TRUE(harness_.wait_for_message(checked, std::chrono::seconds(20), nullptr, before + 1));
}

std::vector<std::wstring> User_Service::put_configs() const {
  std::vector<std::wstring> out;
  for (const Recorded_Message& m : harness_.messages())
    if (m.name == "service-name.basic.put-config") out.push_back(m.payload);
  return out;
}

std::vector<std::wstring> User_Service::window_messages(const std::string& target) const {
  std::vector<std::wstring> out;
  for (const Recorded_Message& m : harness_.messages())
    if (m.name == "service-find.mev-json" && m.target == target) out.push_back(m.payload);
  return out;
}

std::size_t User_Service::requests(const std::string& path) const {
  return journal().count(sitesim::Peer::site1, path);
}

// n counts from 0. A request that was not made gives an empty text, just like an empty field;
// form_has separates the two.
std::string User_Service::form_field(const std::string& path, std::size_t n,
                                     const std::string& name) const {
  const auto entries = journal().find(sitesim::Peer::site1, path);
  return n < entries.size() ? sitesim::form_value(entries[n].body, name) : std::string();
}

bool User_Service::form_has(const std::string& path, std::size_t n, const std::string& name) const {
  const auto entries = journal().find(sitesim::Peer::site1, path);
  if (n >= entries.size()) return false;
  const std::string& body = entries[n].body;
  const std::string key = name + "=";
  // The name must start the body or follow "&", so "old_password=x" does not count as "password".
  // An empty value does count, as in "username=dave&password=".
  return body.rfind(key, 0) == 0 || body.find("&" + key) != std::string::npos;
}

}  // namespace user_pl_test
