#pragma once
// The problem report of the feedback dialog: its JSON text for the first
// site's open API, the form body that carries it, the short form the
// detector uploads, and the POST itself, which runs on a worker thread
// while the calling (UI) thread keeps handling its events.
//
//   Feedback_Report report = ...;
//   const Feedback_Result r = post_feedback(feedback_url(), feedback_form_body(
//       client_id, feedback_json(report)));
//   if (r.accepted) send_to_detector(feedback_detector_body(report));
//
// Every value of both forms is percent-encoded; keys and their order are
// the report's own.

#include <string>

struct Feedback_Report {
  std::string summary;
  std::string issue_type;
  std::string description;
  std::string area;
  std::string provider;
  std::string user_ip = "192.168.1.1";
  std::string phone;
  std::string email;
  std::string version = "2.0.1.1200";
  std::string create_time;
  std::string user_id;
  std::string question_id;
  std::string peer_id;
  std::string platform = "linux";
};

// The issue type ("M-1".."M-5") and summary of a checked feature id (0 to
// 4); false for any other id.
bool feedback_issue(int feature, std::string* issue_type, std::string* summary);

// One JSON object of 14 strings, keys in the report's order (UTF-8).
std::string feedback_json(const Feedback_Report& report);
// "client_id=<id>&data=<json>", both values percent-encoded.
std::string feedback_form_body(const std::string& client_id, const std::string& json);
// The detector's body: "issuetype=..&content=..&uregion=..&uasn=..&contact=
// <phone>-<email>&uid=..&key=..&peerid=..&version=..", values percent-encoded.
std::string feedback_detector_body(const Feedback_Report& report);
// The open API's address from the deployment's "site1_api_base".
std::string feedback_url();

// True exactly when the reply is a JSON object whose "result" is the string
// "OK".
bool feedback_accepted(const std::string& reply);

struct Feedback_Result {
  int transfer = 0;  // the caller's result: 0 when an answer came
  long status = 0;   // the HTTP status of that answer
  std::string reply;
  bool accepted = false;
};

// POSTs body to url on a worker thread with the caller's retries, turning
// the calling thread's event loop meanwhile when it has one; returns when
// the exchange has ended.
Feedback_Result post_feedback(const std::string& url, const std::string& body);

// Time-outs of the POST (connect, whole exchange); 0 or less restores the
// defaults (5 s, 10 s). Tests shorten them.
void set_feedback_timeouts_ms(long connect_ms, long total_ms);
