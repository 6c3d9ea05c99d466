/*
 * Turns the theme, colour filter, border and overlays a project used into a JSON report and posts
 * it. The shorter send function fetches the machine's peer id and hands over to the longer one,
 * which builds the body and the address, posts them and folds each outcome into 1, 0 or -1.
 * Nothing is kept between calls. Standard exceptions thrown while the report is built or posted
 * end in the log and a -1.
 */
#include "services/multimedia/stat/effect_report.h"

#include <exception>

#include <boost/property_tree/ptree.hpp>

#include "common/config/settings_catalogue.h"
#include "common/json/json_put.h"
#include "common/log/log_manager.h"
#include "common/peer/peer_share_block.h"
#include "common/text/text_convert.h"
#include "common/text/text_helpers.h"
#include "common/webapi/pallo_api_caller.h"

namespace mev::svc::multimedia {
namespace {

using boost::property_tree::wptree;

// Overlays are counted one by one: the same uuid used twice gives two entries of count 1, not one
// of 2. An empty module leaves the key out altogether.
wptree entry(const std::wstring& uuid, bool counted, const std::string& module) {
  wptree e;
  e.put(L"uuid", uuid);
  e.put(L"operation", L"application");
  if (counted) e.put(L"count", L"1");
  if (!module.empty()) e.put(L"module", bo::common::to_wide(module));
  return e;
}

}  // namespace

std::string effect_module_of(int effect_type) {
  switch (effect_type) {
    case 510: return "subtitle";
    case 520: return "animation";
    case 530: return "sound";
    case 550: return "decoration";
    default: return "";
  }
}

std::string effect_report_body(const Effect_Usage& usage, const std::string& peer_id) {
  wptree list;
  // An empty key is how a property tree marks an array element.
  if (usage.theme_uuid) list.push_back({L"", entry(*usage.theme_uuid, false, "theme")});
  if (usage.color_uuid) list.push_back({L"", entry(*usage.color_uuid, false, "color")});
  if (usage.border_uuid) list.push_back({L"", entry(*usage.border_uuid, false, "border")});
  for (const auto& overlay : usage.overlays) {
    list.push_back({L"", entry(overlay.uuid, true, effect_module_of(overlay.effect_type))});
  }
  wptree root;
  root.put(L"version", bo::common::to_wide(EFFECT_REPORT_VERSION));
  root.put(L"peer_id", bo::common::to_wide(peer_id));
  root.add_child(L"effect_operation_list", list);
  return bo::common::to_utf8_string(bo::common::json_to_wstring(root));
}

std::string effect_report_url() {
  // The report path brings its own leading slash, so slashes at the end of the base are cut first.
  std::string base = bo::config::setting(bo::config::settings::product_base);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + EFFECT_REPORT_PATH;
}

int send_effect_report(const Effect_Usage& usage, const std::string& peer_id) {
  if (usage.empty()) return 1;
  try {
    const std::string body = effect_report_body(usage, peer_id);
    const std::string url = effect_report_url();
    if (body.empty()) {
      bo_log(bo::common::LM_ERROR, "OverlayStore::send_effect_report: %s\n",
             "the report cannot be written");
      return -1;
    }
    Pallo_Api_Caller caller;
    const int ret = caller.post_with_auth(url, "", "", body);
    // -2 is an empty answer, which is all this report expects.
    if (ret != 0 && ret != -2) {
      bo_log(bo::common::LM_WARNING, "OverlayStore::send_effect_report: %s: failed (%d)\n",
             bo::webapi::url_for_log(url).c_str(), ret);
      return -1;
    }
    // Another status is logged but still ends in 0, because the server did receive the report.
    if (caller.response_code() != 200) {
      bo_log(bo::common::LM_WARNING, "OverlayStore::send_effect_report: %s: status %ld\n",
             bo::webapi::url_for_log(url).c_str(), caller.response_code());
    }
    return 0;
  } catch (const std::exception& e) {
    bo_log(bo::common::LM_ERROR, "OverlayStore::send_effect_report: %s\n", e.what());
    return -1;
  }
}

int send_effect_report(const Effect_Usage& usage) {
  // Tested here too, so that the peer block is not opened for nothing.
  if (usage.empty()) return 1;
  return send_effect_report(usage, machine_peer_id());
}

std::string machine_peer_id() {
  auto& block = bo::common::PeerShareBlock::instance();
  uint8_t id[20] = {};
  // An unreadable block gives an empty id, and the report then goes out with an empty peer_id.
  if (block.open() < 0 || block.read_peer(id, nullptr) != 0) return "";
  return bo::utils::hex_encode(id, sizeof(id));
}

}  // namespace mev::svc::multimedia
