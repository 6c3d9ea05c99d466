// The first site's problem reports of its open API (HTTPS).
//   POST /v2/feedback/receive.json   form body "client_id=..&data=<json>"
// The client id must be the one the test set as the value
// "site1_feedback_client_id" (the program's default otherwise); "data" must
// be one JSON object of exactly the report's 14 string values in their
// order, "userphone" not empty and "questionid" = peerid-createtime-phone.
// A report that passes answers {"result":"OK"}, or the result a test set as
// "site1_feedback_result"; anything else is refused with 400 and the reason.
// The decoded "data" of the last report taken in is kept as the value
// "site1_feedback_data".

#include <string>
#include <utility>
#include <vector>

#include "common/config/settings_catalogue.h"
#include "tools/sitesim/json_text.h"
#include "tools/sitesim/routes/site1/site1_accounts.h"

namespace sitesim::site1 {
namespace {

const char* const REPORT_KEYS[] = {
    "summary",   "issuetype",   "description", "area",   "userop",     "userip", "userphone",
    "useremail", "versioninfo", "createtime",  "userid", "questionid", "peerid", "platform"};

void refuse(httplib::Response& res, const std::string& reason) {
  res.status = 400;
  res.set_content("{\"result\":\"FAIL\",\"reason\":" + json_text(reason) + "}", "application/json");
}

void receive(Site_Sim& sim, const httplib::Request& req, httplib::Response& res) {
  auto form = read_form(req);
  if (!form) return refuse(res, "not a form body");
  const std::string client_id = sim.value(
      "site1_feedback_client_id", std::string(bo::config::settings::site1_client_id.default_value));
  auto id = form->find("client_id");
  if (id == form->end() || id->second != client_id) return refuse(res, "client_id");
  auto data = form->find("data");
  if (data == form->end() || form->size() != 2) return refuse(res, "fields of the form");

  std::vector<std::pair<std::string, std::string>> members;
  std::string why;
  if (!read_text_object(data->second, &members, &why)) return refuse(res, "data: " + why);
  const std::size_t key_count = sizeof(REPORT_KEYS) / sizeof(REPORT_KEYS[0]);
  if (members.size() != key_count) return refuse(res, "data: not 14 members");
  for (std::size_t i = 0; i < key_count; ++i) {
    if (members[i].first != REPORT_KEYS[i])
      return refuse(res,
                    std::string("data: member ") + std::to_string(i) + " is not " + REPORT_KEYS[i]);
  }
  auto value = [&](const char* key) {
    for (const auto& [k, v] : members)
      if (k == key) return v;
    return std::string();
  };
  if (value("userphone").empty()) return refuse(res, "data: userphone is empty");
  if (value("questionid") != value("peerid") + "-" + value("createtime") + "-" + value("userphone"))
    return refuse(res, "data: questionid");

  sim.set_value("site1_feedback_data", data->second);
  answer_json(res, "{\"result\":" + json_text(sim.value("site1_feedback_result", "OK")) + "}");
}

}  // namespace
}  // namespace sitesim::site1

namespace sitesim::routes {

void register_site1_feedback(Routes& routes) {
  Site_Sim& sim = routes.sim();
  routes.post("/v2/feedback/receive.json", [&sim](const httplib::Request& q, httplib::Response& r) {
    site1::receive(sim, q, r);
  });
}

}  // namespace sitesim::routes
