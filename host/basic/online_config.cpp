/*
 * Fetches configuration text from a server at intervals and hands its sections to the modules they
 * name. start() posts run() to the worker, where each round waits, calls fetch() and passes a good
 * reply to dispatch(), which checks module, version and allow list before merging into Config. The
 * state keeps the loop going, so start() sets it before posting, and begin_stop() and stop()
 * change it before they turn to the worker. The timings are shared under the worker's mutex.
 */
#include "host/basic/online_config.h"

#include <memory>

#include "common/config/settings_catalogue.h"
#include "common/io/memory_buffer.h"
#include "common/io/memory_io.h"
#include "common/log/log_manager.h"
#include "common/module/module_descriptor.h"
#include "common/net/http_client.h"
#include "common/text/text_convert.h"
#include "common/xml/xml_buffer_parser.h"
#include "common/xml/xml_node.h"
#include "host/basic/client_info.h"
#include "host/basic/config.h"
#include "host/basic/online_config_text.h"
#include "host/basic/steady_ms.h"

namespace mev::svc::basic {
namespace {

constexpr uint32_t k_reply_buffer_bytes = 8192;
constexpr uint32_t k_module_list_bytes = 4096;

// The upper bound is compared with a strict less-than, so this admits any version below
// 1000.1000.1000.1000.
const Version k_no_upper_bound(1000, 1000, 1000, 1000);

}  // namespace

Online_Config::Online_Config() { set_name("online-config"); }

// The task posted by start() uses this object, so the worker is stopped before the members go.
Online_Config::~Online_Config() { stop(0); }

void Online_Config::set_sender(Sender sender) { worker_.set_sender(std::move(sender)); }

void Online_Config::set_timings(const Timings& timings) {
  std::lock_guard<std::mutex> guard(worker_.mutex());
  timings_ = timings;
}

// Returns a copy, so run() does not hold the mutex while it fetches or waits.
Online_Config::Timings Online_Config::timings() const {
  std::lock_guard<std::mutex> guard(worker_.mutex());
  return timings_;
}

int Online_Config::start() {
  // A second start() must not post a second loop.
  if (state() == STARTED) return 0;
  next_run_ms_ = steady_ms() + timings().first_delay_ms;
  set_state(STARTED);
  if (worker_.start()) worker_.post([this] { run(); });
  return 0;
}

// Asks the worker to stop and leaves the state at STOPPING, from which stop() still does its full
// work.
void Online_Config::begin_stop() {
  if (state() != STARTED) return;
  set_state(STOPPING);
  worker_.request_stop();
}

int Online_Config::stop(int) {
  if (state() == STOPPED) return 0;
  set_state(STOPPED);
  worker_.stop();
  return 0;
}

int Online_Config::run() {
  while (state() == STARTED) {
    if (!worker_.wait_until(next_run_ms_.load())) break;
    std::string body;
    const bool ok = fetch(body) == 0;
    if (ok) dispatch(body);
    // Read anew after each fetch, so changed timings apply from the next wait on. The choice of
    // period depends on the fetch alone: a reply from which nothing was merged still waits
    // success_period_ms.
    const Timings current = timings();
    const int64_t period_ms = ok ? current.success_period_ms : current.failure_period_ms;
    // Counted from the end of the round, so the time spent fetching and dispatching adds to the
    // interval.
    next_run_ms_ = steady_ms() + period_ms;
    ++fetches_;
    bo_log(bo::common::LM_DEBUG, "Online_Config::run: auto config %s, do again after %d seconds\n",
           ok ? "success" : "failure", static_cast<int>(period_ms / 1000));
  }
  return 0;
}

int Online_Config::fetch(std::string& body) {
  const std::string address =
      Config::config_query_address() + bo::utils::client_info_query(false, worker_.sender());
  Memory_Buffer reply(nullptr, k_reply_buffer_bytes, 1);
  bo::common::Memory_Io stream(&reply);
  auto client = std::make_unique<bo::common::WinInet_Http>();
  // The worker gets a bare pointer to a client owned here, so detach() comes right after get(),
  // before any return can destroy the client. If attaching fails, nothing is requested and the
  // round counts as failed.
  if (!worker_.attach(client.get())) return -1;
  const int result = client->get(bo::common::to_wide(address), &stream, max_reply_bytes);
  worker_.detach();
  if (result != 0) {
    bo_log(bo::common::LM_ERROR, "Online_Config::download: failed.[%s]\n", address.c_str());
    return -1;
  }
  body = reply.str();
  if (client->server_time() != 0 && !client->server_date().empty()) {
    // The message carries a pointer into this string, which therefore has to live until send()
    // returns.
    const std::string date = client->server_date();
    worker_.send("service-name.broadcast.servertime", 0,
                 static_cast<std::intptr_t>(static_cast<int32_t>(client->server_time())),
                 reinterpret_cast<std::intptr_t>(date.c_str()));
  }
  bo_log(bo::common::LM_INFO, "Online_Config::download:[length = %d] from %s success\n",
         static_cast<int>(body.size()), address.c_str());
  return 0;
}

// Asks the host for its module list as XML and returns the name of the first svc element with that
// nick. A failed request, unreadable XML and an unknown nick all give an empty string, which
// find_module() skips.
std::string Online_Config::name_of_nick(const std::string& nick) {
  Memory_Buffer list(nullptr, k_module_list_bytes, 1);
  if (worker_.send("internal.svc-list", reinterpret_cast<std::intptr_t>(&list), 0, -1) < 0)
    return std::string();
  TARN::XML_Buffer_Parser parser;
  if (parser.parse(list.begin, static_cast<int>(list.length())) != 0) return std::string();
  std::unique_ptr<TARN::XML_Node> root(parser.take_root());
  if (!root) return std::string();
  for (const TARN::XML_Node_Base* child : root->children) {
    if (child->type != TARN::XML_ELEMENT) continue;
    // The cast relies on the type check above, as other kinds of child are not XML_Node.
    const auto* svc = static_cast<const TARN::XML_Node*>(child);
    if (svc->name == "svc" && svc->attribute("nick") == nick) return svc->attribute("name");
  }
  return std::string();
}

bool Online_Config::find_module(const std::string& piece, std::string* name, Version* version) {
  // The piece is tried as a name first, then as a nick. Both candidates are built before the loop,
  // so the module list is requested even when the name matches.
  for (const std::string& candidate : {piece, name_of_nick(piece)}) {
    if (candidate.empty()) continue;
    Module_Descriptor* descriptor = nullptr;
    if (worker_.send("internal.find", 0, reinterpret_cast<std::intptr_t>(candidate.c_str()),
                     reinterpret_cast<std::intptr_t>(&descriptor)) > 0 &&
        descriptor) {
      *name = descriptor->name;
      *version = descriptor->version;
      return true;
    }
  }
  return false;
}

// Returns how many sections Config accepted. A section that fails a check is skipped by a return
// from the lambda, and the walk goes on to the next.
int Online_Config::dispatch(const std::string& text) {
  const Online_Allow_List allow(bo::config::setting(bo::config::settings::online_config_allow));
  int merged = 0;
  const std::size_t seen = walk_sections(text, [&](const Config_Section& section) {
    // The three pieces are the module's name or nick, its lowest version and its upper bound.
    if (section.pieces.size() != 3) return;
    const std::string& service = section.pieces[0];
    std::string name;
    Version version;
    if (!find_module(service, &name, &version)) {
      // A section for a module this program does not have.
      bo_log(bo::common::LM_INFO,
             "Online_Config::dispatch: put service config error,service %s not exsit\n",
             service.c_str());
      return;
    }
    Version minimum;
    Version maximum;
    minimum.parse(section.pieces[1]);
    maximum.parse(section.pieces[2]);
    // A maximum equal to the default Version stands for no upper bound; compared as it is, it
    // would shut out every version.
    if (maximum == Version()) maximum = k_no_upper_bound;
    const std::string version_text = version.to_string();
    if (version < minimum || !(version < maximum)) {
      // A section for other versions of the module.
      bo_log(bo::common::LM_INFO,
             "Online_Config::dispatch: put service config,service not in specified version "
             "range[%s,%s,from=%s,to=%s]\n",
             name.c_str(), version_text.c_str(), section.pieces[1].c_str(),
             section.pieces[2].c_str());
      return;
    }
    const std::optional<Filtered_Body> filtered = filter_section_body(section.body, name, allow);
    if (!filtered) {
      bo_log(bo::common::LM_ERROR, "Online_Config::dispatch: put service config %s [ %s,%s]\n",
             "failed", name.c_str(), version_text.c_str());
      return;
    }
    for (const std::string& key : filtered->refused)
      bo_log(bo::common::LM_WARNING, "Online_Config::dispatch: %s may not change %s, ignored\n",
             name.c_str(), key.c_str());
    // With no key left after filtering, Config is not touched and the module gets no message.
    if (filtered->taken == 0) return;
    const std::wstring body = bo::common::to_wide(filtered->json);
    const int result = Config::instance().put(body, true);
    if (result >= 0) ++merged;
    if (name != "basic")
      worker_.send(("service-name." + name + ".put-config").c_str(), 0, 0,
                   reinterpret_cast<std::intptr_t>(body.c_str()));
    bo_log(result >= 0 ? bo::common::LM_INFO : bo::common::LM_ERROR,
           "Online_Config::dispatch: put service config %s [ %s,%s]\n",
           result >= 0 ? "success" : "failed", name.c_str(), version_text.c_str());
  });
  if (seen == k_max_sections)
    bo_log(bo::common::LM_WARNING,
           "Online_Config::dispatch: only the first %d sections were read\n",
           static_cast<int>(k_max_sections));
  // Saved once after the walk, not per section, and not at all when nothing was merged.
  if (merged > 0) Config::instance().save_file();
  return merged;
}

}  // namespace mev::svc::basic
