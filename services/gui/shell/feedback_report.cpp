/*
 * Turns a problem report into its two request bodies and sends the first of them. The POST blocks,
 * so on the UI thread post_feedback() gives it to a worker and turns a local event loop until the
 * worker's flag is set; on other threads it runs in place. Both ways go through the same exchange,
 * which also judges whether the report was taken.
 */
#include "services/gui/shell/feedback_report.h"

#include <json/value.h>

#include <atomic>
#include <memory>
#include <thread>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <boost/property_tree/ptree.hpp>

#include "common/config/settings_catalogue.h"
#include "common/json/json_put.h"
#include "common/json/json_reader.h"
#include "common/text/text_convert.h"
#include "common/webapi/url_escape.h"
#include "common/webapi/vesto_v2api_caller.h"

namespace {

constexpr long kDefaultConnectMs = CCurlWrapper::DEFAULT_CONNECT_TIMEOUT_MS;
constexpr long kDefaultTotalMs = CCurlWrapper::DEFAULT_TIMEOUT_MS;
// Atomic because the worker thread reads them while another thread may be setting them.
std::atomic<long> g_connect_ms{kDefaultConnectMs};
std::atomic<long> g_total_ms{kDefaultTotalMs};
// How often the waiting UI thread looks whether the POST has ended.
constexpr int kPollMs = 10;

std::string escaped(const std::string& value) { return bo::utils::url_escape(value, true); }

// The POST itself, on whatever thread calls it.
Feedback_Result exchange(const std::string& url, const std::string& body) {
  Feedback_Result result;
  try {
    VesTo_V2Api_Caller caller;
    caller.set_timeouts_ms(g_connect_ms.load(), g_total_ms.load());
    result.transfer = caller.get_json(url, body, false);
    result.status = caller.response_code();
    result.reply = caller.response_text();
  } catch (const std::exception&) {
    // An exception leaving a std::thread's function would end the process, so it becomes a
    // transfer of -1, which also rules out acceptance.
    result.transfer = -1;
  }
  // Any 2xx status will do (204 / 100 is 2, 302 / 100 is 3), but the reply must say "OK" as well.
  result.accepted =
      result.transfer == 0 && result.status / 100 == 2 && feedback_accepted(result.reply);
  return result;
}

}  // namespace

// Feature 2 gives "M-3" and the third summary. For an id out of range both outputs are left
// untouched.
bool feedback_issue(int feature, std::string* issue_type, std::string* summary) {
  static const char* const summaries[] = {"ARO-图片MV", "ARO-美化视频", "ARO-剪切视频",
                                          "ARO-拼接视频", "ARO-上传视频"};
  if (feature < 0 || feature > 4) return false;
  *issue_type = "M-" + std::to_string(feature + 1);
  *summary = summaries[feature];
  return true;
}

std::string feedback_json(const Feedback_Report& r) {
  // The table points into the report instead of copying its texts.
  const std::pair<const wchar_t*, const std::string*> fields[] = {
      {L"summary", &r.summary},         {L"issuetype", &r.issue_type},
      {L"description", &r.description}, {L"area", &r.area},
      {L"userop", &r.provider},         {L"userip", &r.user_ip},
      {L"userphone", &r.phone},         {L"useremail", &r.email},
      {L"versioninfo", &r.version},     {L"createtime", &r.create_time},
      {L"userid", &r.user_id},          {L"questionid", &r.question_id},
      {L"peerid", &r.peer_id},          {L"platform", &r.platform},
  };
  // A property tree keeps the keys in the order they were put.
  boost::property_tree::wptree tree;
  for (const auto& [key, value] : fields)
    tree.push_back({key, boost::property_tree::wptree(bo::common::to_wide(*value))});
  return bo::common::to_utf8_string(bo::common::json_to_wstring(tree));
}

std::string feedback_form_body(const std::string& client_id, const std::string& json) {
  // Without the escaping an "&" typed into the description would end the data value early.
  return "client_id=" + escaped(client_id) + "&data=" + escaped(json);
}

std::string feedback_detector_body(const Feedback_Report& r) {
  // The hyphen in contact is put in even when one side is empty: phone "123" without an email
  // gives "123-".
  return "issuetype=" + escaped(r.issue_type) + "&content=" + escaped(r.description) +
         "&uregion=" + escaped(r.area) + "&uasn=" + escaped(r.provider) +
         "&contact=" + escaped(r.phone + "-" + r.email) + "&uid=" + escaped(r.user_id) +
         "&key=" + escaped(r.question_id) + "&peerid=" + escaped(r.peer_id) +
         "&version=" + escaped(r.version);
}

std::string feedback_url() {
  // Trailing slashes are dropped because the path appended brings its own.
  std::string base = bo::config::setting(bo::config::settings::site1_api_base);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/v2/feedback/receive.json";
}

bool feedback_accepted(const std::string& reply) {
  Json::Value root;
  // The object check must come first: JsonCpp does not allow a lookup by name in an array or a
  // string. A missing "result" reads as null and so fails the string test.
  if (!bo::common::read_json_value(reply, root) || !root.isObject()) return false;
  const Json::Value& result = root["result"];
  return result.isString() && result.asString() == "OK";
}

Feedback_Result post_feedback(const std::string& url, const std::string& body) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() != app->thread()) return exchange(url, body);
  // The UI thread keeps painting while the exchange runs on its own thread.
  // The worker hands nothing to Qt's event queue: the loop looks for the
  // end itself.
  Feedback_Result result;
  std::atomic<bool> done{false};
  // The worker writes result by reference, so this function may read it only after the join.
  std::thread worker([&] {
    result = exchange(url, body);
    done.store(true);
  });
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done.load()) loop.quit();
  });
  poll.start(kPollMs);
  // User input is held back until the loop ends, so no click or key reaches the windows in the
  // middle of the exchange. If the worker ends between this test and exec(), the next tick of the
  // timer still finds it.
  if (!done.load()) loop.exec(QEventLoop::ExcludeUserInputEvents);
  worker.join();
  return result;
}

void set_feedback_timeouts_ms(long connect_ms, long total_ms) {
  // Each time-out falls back on its own: (0, 3000) restores the default for connecting and sets 3
  // s for the whole.
  g_connect_ms.store(connect_ms > 0 ? connect_ms : kDefaultConnectMs);
  g_total_ms.store(total_ms > 0 ? total_ms : kDefaultTotalMs);
}
