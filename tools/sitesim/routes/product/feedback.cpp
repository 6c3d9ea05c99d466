// The product's feedback server: the permission query
// "/pcclient/log/stat.php" (qid feedback and upgrade as form POSTs, crash
// as a GET) answered with the XML the test set, and the upload
// "/pcclient/log/upload.php" (qid feedback or crash, a text/xml POST whose
// body is a zip with the one entry "-"). Both check every parameter a real
// server would and answer 400 (413 for an upload that is too large) with
// the reason otherwise.

#include <map>
#include <memory>
#include <mutex>
#include <regex>

#include "tools/sitesim/routes.h"
#include "tools/sitesim/routes/product/product_reports.h"
#include "tools/sitesim/zip_reader.h"

namespace sitesim::product_reports {
namespace {

constexpr std::size_t max_upload_bytes = 10240000;
// This limits the unpacked record, while max_upload_bytes limits the zip around it. 0xA00000 is
// 10485760, so a zip within its own 10240000 can still unpack to a record that is refused.
constexpr std::size_t max_crash_record_bytes = 0xA00000;
// The closing CR LF that upload() demands counts toward this cap, which leaves 1000 bytes for the
// text itself.
constexpr std::size_t max_feedback_entry_bytes = 1002;

const char* const permit_all =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<config><report>1</report><type>FEEDBACK|UPGRADE|DUMP</type></config>\n";

// The handlers append to both lists, uploads() and feedback_problems() copy them, and a reset
// clears them. Hold lock for each of these.
struct Feedback_State {
  std::mutex lock;
  std::vector<Upload> uploads;
  std::vector<std::string> problems;
};

// regex_match must cover the whole text, so the patterns need no ^ or $. The regex is compiled on
// every call.
bool matches(const std::string& text, const char* pattern) {
  return std::regex_match(text, std::regex(pattern));
}

// The type must end the header value or be followed by ';', so "text/xml; charset=utf-8" passes
// and "text/xmlx" does not. The comparison is case-sensitive, and an absent header reads as "" and
// fails.
bool has_type(const httplib::Request& req, const std::string& type) {
  const std::string value = req.get_header_value("Content-Type");
  return value.compare(0, type.size(), type) == 0 &&
         (value.size() == type.size() || value[type.size()] == ';');
}

// "" when the parameters every query carries are right.
std::string check_report_parameters(const httplib::Request& req) {
  if (req.get_param_value("product") != "mev") return "product is not mev";
  if (req.get_param_value("os").empty()) return "os missing";
  const std::string pf = req.get_param_value("pf");
  if (pf != "32" && pf != "64") return "pf is neither 32 nor 64";
  if (!matches(req.get_param_value("peerid"), "[0-9A-F]{40}"))
    return "peerid is not 40 upper-case hex digits";
  // Only the shape is tested, not the calendar: "2024-99-99-99-99-99" would pass.
  if (!matches(req.get_param_value("time"), R"(\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d)"))
    return "time is not YYYY-mm-dd-HH-MM-SS";
  if (req.get_param_value("ver") != "2.0.1.1200") return "ver is not 2.0.1.1200";
  return "";
}

// The first failing check decides the reason, and "" means all passed. permission_query() calls
// this only for a crash GET whose common parameters were already accepted.
std::string check_crash_parameters(const httplib::Request& req) {
  static const char* const hex_keys[] = {"code", "address", "base", "rva"};
  if (req.get_param_value("pid").empty()) return "pid missing";
  if (!matches(req.get_param_value("runstate"), "[0-3]")) return "runstate is not 0 to 3";
  // These two must be present but may be empty, hence has_param instead of the empty() test used
  // for crashexe.
  for (const char* key : {"trigger", "crashdll"})
    if (!req.has_param(key)) return std::string(key) + " missing";
  if (req.get_param_value("crashexe").empty()) return "crashexe missing";
  // Up to 16 digits leaves room for a 64-bit value. A "0x" prefix or lower-case digits fail.
  for (const char* key : hex_keys)
    if (!matches(req.get_param_value(key), "[0-9A-F]{1,16}"))
      return std::string(key) + " is not upper-case hex";
  if (!matches(req.get_param_value("osv"), R"(\d+\.\d+\.\d+\.\d+)")) return "osv is not a.b.c.d";
  return "";
}

// The reason is stored without the newline that the answer gets, so tests compare against the bare
// text. The inner block releases the lock before the response is built.
void refuse(Feedback_State& state, httplib::Response& res, int status, const std::string& why) {
  {
    std::lock_guard<std::mutex> guard(state.lock);
    state.problems.push_back(why);
  }
  res.status = status;
  res.set_content(why + "\n", "text/plain");
}

void permission_query(Site_Sim& sim, Feedback_State& state, const httplib::Request& req,
                      httplib::Response& res) {
  const std::string qid = req.get_param_value("qid");
  std::string problem = check_report_parameters(req);
  if (problem.empty()) {
    // The same handler serves GET and POST, so the method has to be checked here for each qid. In
    // the CR LF test the size comes first, because size() - 2 would wrap around for a body of
    // fewer than two bytes.
    if (qid == "feedback" || qid == "upgrade") {
      if (req.method != "POST") {
        problem = qid + " queries are POSTs";
      } else if (!has_type(req, "application/x-www-form-urlencoded")) {
        problem = qid + " queries post a form";
      } else if (qid == "upgrade" &&
                 (req.body.size() < 2 || req.body.compare(req.body.size() - 2, 2, "\r\n") != 0)) {
        problem = "an upgrade report ends with CR LF";
      }
    } else if (qid == "crash") {
      problem = req.method != "GET" ? "crash queries are GETs" : check_crash_parameters(req);
    } else {
      problem = "unknown qid";
    }
  }
  if (!problem.empty()) return refuse(state, res, 400, problem);
  // A value stored under answer_value + "." + qid wins, which lets a test answer crash differently
  // from feedback. An empty one counts as not set and falls back to the general value, with
  // permit_all as its default.
  std::string answer = sim.value(std::string(answer_value) + "." + qid);
  if (answer.empty()) answer = sim.value(answer_value, permit_all);
  res.set_content(answer, "text/xml");
}

// Checks run from cheap to costly, and the first failure ends the request. The size test must stay
// ahead of the unzip so that an oversized body gets 413 and is never unpacked.
void upload(Feedback_State& state, const httplib::Request& req, httplib::Response& res) {
  const std::string qid = req.get_param_value("qid");
  if (req.get_param_value("product") != "mev") return refuse(state, res, 400, "product is not mev");
  if (qid != "feedback" && qid != "crash") return refuse(state, res, 400, "unknown qid");
  if (!req.has_param("key")) return refuse(state, res, 400, "key missing");
  const std::string key = req.get_param_value("key");
  // The pid part excludes '-', so the hyphens split the key in one way only. A feedback key has no
  // required form and may even be empty.
  if (qid == "crash" && !matches(key, R"([0-9A-F]{40}-[^-]+-DUMP-\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d)"))
    return refuse(state, res, 400, "crash key is not peerid-pid-DUMP-time");
  if (!has_type(req, "text/xml")) return refuse(state, res, 400, "uploads are text/xml");
  if (req.body.size() > max_upload_bytes) return refuse(state, res, 413, "upload too large");
  Zip_Entry entry;
  std::string problem;
  const std::size_t cap = qid == "crash" ? max_crash_record_bytes : max_feedback_entry_bytes;
  if (!read_single_entry_zip(req.body, "", cap, entry, problem))
    return refuse(state, res, 400, "archive: " + problem);
  if (entry.name != "-") return refuse(state, res, 400, "the entry is not named -");
  if (qid == "feedback" &&
      (entry.data.size() < 2 || entry.data.compare(entry.data.size() - 2, 2, "\r\n") != 0))
    return refuse(state, res, 400, "feedback does not end with CR LF");
  // rfind with position 0 can match only at the start, so this is a prefix test that doesn't
  // search the whole record.
  if (qid == "crash" && entry.data.rfind(crash_record_mark, 0) != 0)
    return refuse(state, res, 400, "no crash record");
  {
    // Only an upload that passed every check gets here, so the list never holds a refused one.
    std::lock_guard<std::mutex> guard(state.lock);
    state.uploads.push_back({qid, key, entry.data});
  }
  res.set_content("ok\n", "text/plain");
}

}  // namespace

// Returns a copy made under the lock, so a test can walk it while handlers go on appending.
std::vector<Upload> uploads(Site_Sim& sim) {
  auto state = state_of<Feedback_State>(sim);
  std::lock_guard<std::mutex> guard(state->lock);
  return state->uploads;
}

std::vector<std::string> feedback_problems(Site_Sim& sim) {
  auto state = state_of<Feedback_State>(sim);
  std::lock_guard<std::mutex> guard(state->lock);
  return state->problems;
}

}  // namespace sitesim::product_reports

namespace sitesim::routes {

void register_product_feedback(Routes& routes) {
  using namespace product_reports;
  Site_Sim& sim = routes.sim();
  auto state = state_of<Feedback_State>(sim);
  // sim is captured by reference and must outlive the routes, while each handler keeps its own
  // copy of the state handle.
  auto query = [&sim, state](const httplib::Request& req, httplib::Response& res) {
    permission_query(sim, *state, req, res);
  };
  routes.get("/pcclient/log/stat.php", query);
  routes.post("/pcclient/log/stat.php", query);
  routes.post(
      "/pcclient/log/upload.php",
      [state](const httplib::Request& req, httplib::Response& res) { upload(*state, req, res); });
  // A request may still be running during a reset, so the lists are cleared under the lock that
  // the handlers take.
  routes.on_reset([state] {
    std::lock_guard<std::mutex> guard(state->lock);
    state->uploads.clear();
    state->problems.clear();
  });
}

}  // namespace sitesim::routes
