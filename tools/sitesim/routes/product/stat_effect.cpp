// The makers' effect-usage statistics: POST "/aro/stat/effect" with a JSON
// object {"version", "peer_id", "effect_operation_list": [{"uuid",
// "operation", ["count",] ["module"]}, ...]}, every value a string. The
// operation is "application" (the engine's report of the effects a work
// used) or "download" (the material centre's: "module" one of the eight
// downloadable types, "count" "1"). The client posts it as a plain request
// body, so it arrives typed as a form.
// Anything else is refused the way a real server would: 405 for another
// method, 415 for another content type, 400 for a body that is not such a
// report. A good report is answered {"code":"0"}.

#include <cctype>
#include <map>
#include <memory>
#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <json/json.h>

#include "tools/sitesim/routes.h"

namespace sitesim::routes {
namespace {

// The report is read with a JSON library of its own, not with the product's
// reading code, so that a fault there shows here. Strict: one object, no
// comments, nothing after it, a key given twice refused.
bool read_report(const std::string& body, Json::Value& root) {
  Json::CharReaderBuilder builder;
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  builder.settings_["stackLimit"] = 32;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  try {
    return reader->parse(body.data(), body.data() + body.size(), &root, &errors);
  } catch (const std::exception&) {
    return false;
  }
}

bool is_text(const Json::Value& v) { return v.isString(); }

bool is_peer_id(const std::string& s) {
  if (s.empty() || s == "-") return true;  // unknown peer
  if (s.size() != 40) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c)) && !(c >= 'A' && c <= 'F')) return false;
  return true;
}

// "" when the body is a well-formed report, else what is wrong with it.
std::string check_report(const std::string& body) {
  Json::Value root;
  if (!read_report(body, root)) return "body is not JSON";
  if (!root.isObject()) return "body is not a JSON object";
  const Json::Value& version = root["version"];
  if (!is_text(version) || version.asString().empty()) return "version missing or not a text";
  const Json::Value& peer = root["peer_id"];
  if (!is_text(peer) || !is_peer_id(peer.asString())) return "peer_id missing or malformed";
  const Json::Value& list = root["effect_operation_list"];
  if (!list.isArray() || list.empty()) return "effect_operation_list missing or empty";
  // Plain arrays: a request may still be answered while a process that is
  // ending destroys its static objects.
  constexpr std::string_view modules[] = {"theme",     "color", "border",    "subtitle",
                                          "animation", "sound", "decoration"};
  // Every effect type but music can be downloaded from the material centre.
  constexpr std::string_view downloadable[] = {
      "theme", "subtitle", "animation", "sound", "decoration", "border", "color", "transitions"};
  const auto listed = [](const auto& names, const std::string& name) {
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
  };
  for (const Json::Value& e : list) {
    if (!e.isObject()) return "entry is not an object";
    for (const std::string& k : e.getMemberNames())
      if (!is_text(e[k])) return "entry value \"" + k + "\" is not a text";
    const std::string uuid = e.get("uuid", "").asString();
    if (uuid.empty()) return "entry without uuid";
    const bool has_op = e.isMember("operation");
    const std::string op = e.get("operation", "").asString();
    if (has_op && op == "download") {
      // A material download names its type and counts one.
      if (!e.isMember("module") || !listed(downloadable, e["module"].asString()))
        return "download of an unknown module";
      if (!e.isMember("count") || e["count"].asString() != "1")
        return "download with a count other than 1";
      continue;
    }
    if (!has_op || op != "application") return "entry with unknown operation";
    if (e.isMember("module") && !listed(modules, e["module"].asString()))
      return "entry with unknown module";
    if (e.isMember("count")) {
      const std::string count = e["count"].asString();
      if (count.empty() || count.size() > 9) return "entry with bad count";
      for (char c : count)
        if (!std::isdigit(static_cast<unsigned char>(c))) return "entry with bad count";
    }
  }
  return "";
}

bool has_type(const httplib::Request& req, const char* type) {
  std::string value = req.get_header_value("Content-Type");
  std::string t(type);
  return value.compare(0, t.size(), t) == 0 &&
         (value.size() == t.size() || value[t.size()] == ';' || value[t.size()] == ' ');
}

void answer(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  std::string code = status == 200 ? "0" : "1";
  std::string text = "{\"code\":\"" + code + "\"";
  if (!message.empty()) {
    text += ",\"message\":\"";
    for (char c : message) {
      if (c == '"' || c == '\\') text += '\\';
      text += c;
    }
    text += "\"";
  }
  res.set_content(text + "}", "application/json");
}

}  // namespace

void register_product_stat_effect(Routes& routes) {
  routes.post("/aro/stat/effect", [](const httplib::Request& req, httplib::Response& res) {
    if (!has_type(req, "application/x-www-form-urlencoded") && !has_type(req, "application/json")) {
      answer(res, 415, "unexpected content type");
      return;
    }
    std::string problem = check_report(req.body);
    answer(res, problem.empty() ? 200 : 400, problem);
  });
  auto refuse = [](const httplib::Request&, httplib::Response& res) {
    answer(res, 405, "POST expected");
  };
  routes.get("/aro/stat/effect", refuse);
  routes.put("/aro/stat/effect", refuse);
  routes.del("/aro/stat/effect", refuse);
}

}  // namespace sitesim::routes
