/*
 * Drives one module of a host program through its life and hands the messages it gets to the
 * singletons that do the work: configuration, command line, upgrades, effect downloads and the
 * address monitor. The host receives module_callback from fill_descriptor, and each message passes
 * through it to handle, which picks the action by name. The calls belong in the order init, start,
 * begin_stop, stop, fini, and a shared state value decides which of them, and which notifications,
 * are accepted. A change of internet status is either broadcast at once or left pending for a
 * later pulse.
 */
#include "host/basic/basic.h"

#include <json/json.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include <boost/property_tree/ptree.hpp>

#include "common/config/settings_catalogue.h"
#include "common/io/memory_buffer.h"
#include "common/json/json_put.h"
#include "common/json/json_reader.h"
#include "common/log/log_manager.h"
#include "common/net_status/address_monitor.h"
#include "common/peer/peer_identity.h"
#include "common/system/system_info.h"
#include "common/text/text_convert.h"
#include "common/text/text_helpers.h"
#include "host/basic/client_info.h"
#include "host/basic/command_line.h"
#include "host/basic/config.h"
#include "host/basic/effect_dl_manager.h"
#include "host/basic/host_link.h"
#include "host/basic/online_config.h"
#include "host/basic/steady_ms.h"
#include "host/basic/upgrade_manager.h"

namespace mev::svc::basic {
namespace {

using bo::common::LM_ERROR;
using bo::common::LM_INFO;
using bo::common::LM_WARNING;

bool is(const char* message, const char* name) { return std::strcmp(message, name) == 0; }

// Only the text is folded to lower case, so the suffix must be given in lower case. For "userPWD"
// and "pwd" the comparison starts at index 7 - 3 = 4.
bool ends_with_nocase(const std::string& text, const char* suffix) {
  const std::size_t n = std::strlen(suffix);
  if (text.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(text[text.size() - n + i])) != suffix[i])
      return false;
  }
  return true;
}

// The ending decides: "accessToken" is masked, while "token_time" is not.
bool is_secret_key(const std::string& key) {
  return ends_with_nocase(key, "pwd") || ends_with_nocase(key, "password") ||
         ends_with_nocase(key, "secret") || ends_with_nocase(key, "token");
}

// A put-config text as the log may show it: the values of secret keys
// replaced by "***"; a text that is no JSON object is not shown at all.
std::string text_for_log(const std::wstring& text) {
  const std::string utf8 = bo::common::to_utf8_string(text);
  bo::common::Json_Read_Options lenient;
  lenient.strict = false;
  Json::Value root;
  if (!bo::common::read_json_value(utf8, root, nullptr, lenient) || !root.isObject())
    return "(" + std::to_string(text.size()) + " characters, not a JSON object)";
  for (const std::string& key : root.getMemberNames()) {
    if (is_secret_key(key)) root[key] = "***";
  }
  Json::StreamWriterBuilder writer;
  // No indentation keeps the object on a single log line, and emitUTF8 leaves non-ASCII text
  // readable instead of escaped.
  writer["indentation"] = "";
  writer["emitUTF8"] = true;
  return Json::writeString(writer, root);
}

// Appends wide text and one wide NUL after it (not counted in the length).
void append_wide(Memory_Buffer* buffer, const std::wstring& text) {
  std::wstring with_nul = text;
  with_nul.push_back(L'\0');
  // The NUL is written with the text and then taken off the length again. With a 4-byte wchar_t,
  // "ab" appends 12 bytes and leaves 8 counted, so a reader can use either the length or the
  // terminator.
  const uint32_t bytes = static_cast<uint32_t>(with_nul.size() * sizeof(wchar_t));
  if (buffer->append(with_nul.data(), bytes) != bytes) return;
  buffer->end -= sizeof(wchar_t);
}

// Gives an empty text when the time cannot be expressed as a local date.
std::string local_time_text(int64_t t) {
  const time_t seconds = static_cast<time_t>(t);
  tm local{};
  if (!localtime_r(&seconds, &local)) return std::string();
  char text[64];
  std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

}  // namespace

Basic::Basic() : monitor_(&bo::common::Address_Monitor::instance()) {}

Basic::~Basic() = default;

// Null keeps the present monitor. The subscription itself is made in start(), so a monitor should
// be handed over before that.
void Basic::set_address_monitor(bo::common::Address_Monitor* monitor) {
  if (!monitor) return;
  monitor_ = monitor;
  // The monitor handed over does not know this module yet.
  subscribed_ = nullptr;
}

// Runs only from FINISHED, which is also where fini() ends, so the module can be initialised again
// after a full stop.
int Basic::init(int argc, char** argv, const char* command_text) {
  if (state() != FINISHED) return -1;
  set_state(INITIALIZING);
  set_name("basic");
  status_pending_ = 0;
  Config::instance().open();
  if (CommandLine::instance().init(argc, argv, command_text ? command_text : "") < 0) return -1;
  std::wstring whole;
  Config::instance().get(whole);
  // The module's own id goes along as the sender, which lets accept_put_config recognise this
  // broadcast and drop it if it comes back. The pointer is into a local string and is valid only
  // until init returns.
  Host_Link::instance().send("service-name.broadcast.put-config", 0, 0, module_id,
                             reinterpret_cast<std::intptr_t>(whole.c_str()));
  set_state(INITIALIZED);
  return 0;
}

int Basic::start() {
  if (state() != INITIALIZED) return -1;
  set_state(STARTING);
  Online_Config::instance().start();
  // Loaded once, so that the monitor subscribed to and the one started are the same even if
  // another is set meanwhile.
  bo::common::Address_Monitor* monitor = monitor_.load();
  if (subscribed_ != monitor) {
    // A monitor keeps its subscribers; one subscription per monitor.
    monitor->subscribe([this] { notify_internet_status_changed(1, 1); });
    subscribed_ = monitor;
  }
  monitor->start();
  CommandLine::instance().dispatch(CommandLine::instance().kept_text());
  Upgrade_Manager::instance().start();
  Effect_DL_Manager::instance().start();
  // From here on notify_internet_status_changed lets status changes through; in the earlier states
  // it answers -1.
  set_state(STARTED);
  return 0;
}

int Basic::begin_stop() {
  if (state() != STARTED) return 0;
  // The state changes before the managers are told, so handle already turns away new downloads and
  // upgrade commands while they wind down.
  set_state(STOPPING);
  Upgrade_Manager::instance().begin_stop();
  Online_Config::instance().begin_stop();
  Effect_DL_Manager::instance().begin_stop();
  return 0;
}

// Covers the time from begin_stop until fini moves the state on to FINISHING.
bool Basic::stop_began() const {
  const int now = state();
  return now == STOPPING || now == STOPPED;
}

// Does not look at the state, so it also works when begin_stop was not called. The configuration
// is saved last, after the managers' stop calls, so that changes made up to then reach the file.
int Basic::stop(int) {
  set_state(STOPPED);
  Upgrade_Manager::instance().stop(0);
  monitor_.load()->stop(0);
  Online_Config::instance().stop(0);
  Effect_DL_Manager::instance().stop(0);
  // After an uninstall that removed the data folder nothing is written back.
  if (!CommandLine::instance().data_cleared()) Config::instance().save_file();
  return 0;
}

int Basic::fini() {
  if (state() != STOPPED) return -1;
  set_state(FINISHING);
  Host_Link::instance().set_entry(nullptr);
  set_state(FINISHED);
  return 0;
}

// The type is only logged. With a delay, any status but DOWN is held back and each new report
// moves the due time: with a delay of 3000 ms, reports at 0 and 2000 ms give one broadcast, after
// 5000 ms. DOWN is sent at once.
int Basic::notify_internet_status_changed(int type, int delay) {
  if (state() != STARTED) return -1;
  bo::common::Address_Monitor* monitor = monitor_.load();
  const int status = monitor->status();
  const int64_t server_time = monitor->server_time();
  bo_log(LM_INFO,
         "Basic::notify_internet_status_changed: [type = %d, internet-status=%d,internet-time=%s "
         "%s]\n",
         type, status, std::to_string(server_time).c_str(), local_time_text(server_time).c_str());
  if (delay && status != bo::common::Address_Monitor::DOWN) {
    bo_log(LM_INFO, "Basic::notify_internet_status_changed: delay 3 seconds\n");
    // The due time must be stored before the flag; otherwise a pulse on another thread could see
    // the flag with an old due time and send too early.
    due_ms_ = steady_ms() + internet_delay_ms_.load();
    status_pending_ = 1;
    return 0;
  }
  Host_Link& link = Host_Link::instance();
  // Going through uint32_t keeps the low 32 bits and avoids sign extension, so on a 64-bit
  // platform the receiver gets no negative time.
  link.send("service-name.broadcast.internet-status", 0, 0, status,
            static_cast<std::intptr_t>(static_cast<uint32_t>(server_time)));
  const std::wstring payload = L"{\"status\":\"" + std::to_wstring(status) + L"\"}";
  link.send("service-name.gui.call-webui", 0, 0,
            reinterpret_cast<std::intptr_t>(L"main.internet-status"),
            reinterpret_cast<std::intptr_t>(payload.c_str()));
  return 0;
}

int Basic::pulse() {
  // The exchange lets just one caller take the pending report. The delay of 0 matters: with 1 the
  // report would be postponed again and never sent. The status is read anew, so the broadcast
  // tells the state at that moment.
  if (status_pending_.load() && steady_ms() > due_ms_.load() && status_pending_.exchange(0))
    notify_internet_status_changed(1, 0);
  Upgrade_Manager::instance().pulse();
  return 0;
}

// The text must not be null; handle checks that. A change from another sender is stored and passed
// on under this module's id, and the first test stops that broadcast from going round in a loop.
int Basic::accept_put_config(std::intptr_t sender_id, const wchar_t* text) {
  if (sender_id == module_id) return 0;
  const std::wstring received = text;
  bo_log(LM_INFO, "basic_external:put-config: context2=%s\n", text_for_log(received).c_str());
  Config::instance().put(received, true);
  Host_Link::instance().send("service-name.broadcast.put-config", 0, 0, module_id,
                             reinterpret_cast<std::intptr_t>(text));
  return 0;
}

std::wstring Basic::info_text() {
  bo::utils::Install_Info install;
  bo::utils::read_install_info(install);
  bo::common::Address_Monitor* monitor = monitor_.load();
  boost::property_tree::wptree tree;
  auto put = [&tree](const wchar_t* key, const std::string& value) {
    bo::common::json_put_wstring(tree, key, bo::common::to_wide(value));
  };
  put(L"version", "2.0.1.1200");
  put(L"version-all", bo::utils::client_info_query(true));
  put(L"peerid", bo::utils::hex_encode(install.peer_id, 20));
  put(L"internet_status", std::to_string(monitor->status()));
  put(L"internet_time", std::to_string(static_cast<uint32_t>(monitor->server_time())));
  put(L"internet_delta_time", std::to_string(monitor->clock_offset()));
  return bo::common::json_to_wstring(tree);
}

// What p1 to p4 hold depends on the message, and pointers travel as integers. An unknown or null
// message gives 0, the same as success.
int Basic::handle(const char* message, std::intptr_t p1, std::intptr_t p2, std::intptr_t p3,
                  std::intptr_t p4) {
  if (!message) return 0;
  if (is(message, "internal.pulse")) return pulse();
  if (is(message, "internal.init")) {
    // p3 points to argc and p4 is argv, both required; p1 may carry a buffer with the command
    // text, and without it the text is empty.
    if (!p3 || !p4) return 0;
    const auto* buffer = reinterpret_cast<const Memory_Buffer*>(p1);
    const std::string text = buffer ? buffer->str() : std::string();
    return init(*reinterpret_cast<int*>(p3), reinterpret_cast<char**>(p4), text.c_str());
  }
  if (is(message, "internal.start")) return start();
  if (is(message, "internal.pre-stop")) return begin_stop();
  if (is(message, "internal.stop")) return stop(0);
  if (is(message, "internal.fini")) return fini();
  if (is(message, "internal.logm")) {
    if (p3) bo::common::install_log(reinterpret_cast<bo::common::Log_Manager*>(p3), false);
    return 0;
  }
  if (is(message, "internal.addressmonitor")) {
    set_address_monitor(reinterpret_cast<bo::common::Address_Monitor*>(p3));
    return 0;
  }
  if (is(message, "internal.machine-shutdown")) {
    if (!bo::config::setting_bool(bo::config::settings::allow_machine_shutdown)) {
      bo_log(LM_WARNING,
             "Basic::machine-shutdown: refused, the deployment does not allow shutting down\n");
      return -1;
    }
    return bo::utils::shutdown_machine();
  }
  if (is(message, "internal.put-config")) {
    if (p4) accept_put_config(p3, reinterpret_cast<const wchar_t*>(p4));
    return 0;
  }
  if (is(message, "internal.get-config")) {
    if (!p2) return 0;
    std::wstring text;
    Config::instance().get(text);
    append_wide(reinterpret_cast<Memory_Buffer*>(p2), text);
    return 0;
  }
  if (is(message, "internal.save-config-file")) {
    Config::instance().save_file();
    return 0;
  }
  // These messages start new work, so they are refused once stopping has begun. That includes
  // every upgrade command, the cancel too, and the answer is still 0.
  if (is(message, "internal.download-effect") || is(message, "internal.unzip-effect") ||
      is(message, "internal.upgrade-command")) {
    if (stop_began()) {
      bo_log(LM_INFO, "Basic::handle: the program stops, %s is not carried out\n", message);
      return 0;
    }
  }
  if (is(message, "internal.download-effect")) {
    Effect_DL_Manager::instance().download_effect(true);
    return 0;
  }
  if (is(message, "internal.unzip-effect")) {
    Effect_DL_Manager::instance().unzip_effect(true);
    return 0;
  }
  if (is(message, "internal.json")) return 0;
  if (is(message, "internal.upgrade-command")) {
    Upgrade_Manager& upgrade = Upgrade_Manager::instance();
    // p3 picks the command: 1 checks for an upgrade, as STARTUP when p4 is 1 and as MANUAL
    // otherwise, 2 upgrades and 3 cancels. Other values do nothing.
    switch (p3) {
      case 1:
        upgrade.check(p4 == 1 ? Upgrade_Manager::STARTUP : Upgrade_Manager::MANUAL, true);
        break;
      case 2: upgrade.upgrade(false, true); break;
      case 3: upgrade.cancel(); break;
      default: break;
    }
    return 0;
  }
  if (is(message, "internal.servertime")) {
    if (p4) monitor_.load()->set_server_time(static_cast<int64_t>(static_cast<int32_t>(p3)));
    return 0;
  }
  if (is(message, "basic.get-info")) {
    if (p2) append_wide(reinterpret_cast<Memory_Buffer*>(p2), info_text());
    return 0;
  }
  return 0;
}

// A result of -1 can mean an exception or a handler's own refusal; the error line in the log tells
// them apart.
int module_callback(const char* message, std::intptr_t p1, std::intptr_t p2, std::intptr_t p3,
                    std::intptr_t p4) {
  // Nothing a handler throws may reach the sender.
  try {
    return Basic::instance().handle(message, p1, p2, p3, p4);
  } catch (const std::exception& e) {
    bo_log(LM_ERROR, "Basic::module_callback: %s failed: %s\n", message ? message : "", e.what());
  } catch (...) {
    bo_log(LM_ERROR, "Basic::module_callback: %s failed\n", message ? message : "");
  }
  return -1;
}

int fill_descriptor(Module_Descriptor* descriptor, int index) {
  if (!descriptor || index != 0) return -1;
  // The same version stands as text in Basic::info_text, so the two must be changed together.
  descriptor->version = Version(2, 0, 1, 1200);
  descriptor->id = Basic::module_id;
  std::snprintf(descriptor->family, sizeof(descriptor->family), "%s", "mev");
  std::snprintf(descriptor->name, sizeof(descriptor->name), "%s", "basic");
  std::snprintf(descriptor->nick, sizeof(descriptor->nick), "%s", "basic");
  descriptor->reserved[0] = '\0';
  descriptor->order = 2000;
  // The caller must set flags and host_entry beforehand. All flags but FLAG_CALLBACK are cleared,
  // and the callback is given only if the caller asked for it.
  descriptor->flags &= Module_Descriptor::FLAG_CALLBACK;
  descriptor->callback = descriptor->flags > 0 ? &module_callback : nullptr;
  // Host_Link sends through this entry, so it has to be set before init makes its first broadcast;
  // fini clears it.
  Host_Link::instance().set_entry(descriptor->host_entry);
  return 0;
}

}  // namespace mev::svc::basic
