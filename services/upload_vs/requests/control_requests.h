#pragma once
// Every exchange with the first site apart from the slices themselves: the
// upload rules, creating an upload, announcing the file to the upload
// server, the progress check, commit, cancel, deleting a published video,
// the two steps that convert tasks of the older protocol, and the category
// list. Open-API requests go to the "site1_api_base" setting; gateway
// requests to the task's upload server on the "site1_upload_port" port.
// Every form and query value is percent-encoded.

#include <cstdint>
#include <string>

#include "services/upload_vs/tasks/uploading_task.h"

namespace bo::svc::upload {

class Vesto_Upload_Ctrl;

// Site error codes.
inline constexpr int64_t SITE_NO_SLICE_NOW = 120010205;
inline constexpr int64_t SITE_NO_SLICE_NOW_2 = 120010210;
inline constexpr int64_t SITE_TOKEN_EXPIRED = 120010223;
inline constexpr int64_t SITE_REFUSED_111 = 120010111;

// Results of create_upload.
enum Create_Result : int {
  CREATE_UPLOAD_NEEDED = 0,
  CREATE_INSTANT = 1,
  CREATE_REFUSED_111 = 2,
  CREATE_STOPPED = 3,
  CREATE_FILE_ERROR = -1,
  CREATE_NO_ANSWER = -2,
  CREATE_REFUSED = -3,
  CREATE_UNREACHABLE = -4,  // no answer at all, or the upload server's name did not resolve
};

// Answers of check_upload.
enum Check_Answer : int { CHECK_NOTHING = 0, CHECK_SOME = 1, CHECK_FINISHED = 2 };

struct Api_Result {
  int code = 0;        // 0, the transfer's error, -2 for an empty body, or the site's error code
  std::string answer;  // the body when code is 0
  long status = 0;     // the HTTP status of the answer (0 when none came)
  // The pause its Retry-After asked for (0: none).
  int64_t retry_after_ms = 0;
  // What makes an answer untrue, when it is: a length beyond any answer
  // ("bad_length:"), or an answer that began and did not end within the
  // transfer's time ("answer_trickled").
  std::string untrue;
};

// The one rule of both upload services for what the servers say:
// no answer, a cut connection, a time-out without progress, a name that
// does not resolve or a 5xx or 429 page mean the server is away, and the
// run waits for it (until "upload_give_up_ms", and no sooner than a
// Retry-After says); an answer that refuses, or cannot be right, ends the
// run at once with its reason.
bool server_away(const Api_Result& r);

// The gateway port of the deployment ("site1_upload_port").
uint16_t gateway_port();

// A request of task (when given) shows its name's look-up as the task's
// wait while the look-up goes unanswered.
Api_Result api_get(Vesto_Upload_Ctrl& ctrl, const std::string& url, bool check,
                   UploadingTask* task = nullptr);
Api_Result api_post(Vesto_Upload_Ctrl& ctrl, const std::string& url, const std::string& body,
                    bool check, UploadingTask* task = nullptr);

// The upload rules (the largest file the site takes); *away (when given)
// is set when the site did not answer.
bool get_upload_spec(Vesto_Upload_Ctrl& ctrl, bool* away = nullptr);
// The site's upload for the task and its upload server: the digest and
// the create request when the task has no upload yet, then the look-up of
// the server the site named. A name that does not resolve is
// CREATE_UNREACHABLE, and the next call looks it up again, reusing the
// upload the site made. What the site gives is checked first: a video id
// that is not plain, a token that is not visible text or a server that is
// no host name is refused at once.
int create_upload(UploadingTask& task, Vesto_Upload_Ctrl& ctrl);
// The create-file, check and commit requests set *no_answer when they
// failed because the server is away (server_away).
bool create_file(UploadingTask& task, Vesto_Upload_Ctrl& ctrl, bool* no_answer = nullptr);
// *percent gets the share of the file the upload server holds (0..100;
// -1 when the answer does not tell); *untrue is set for an answer that
// cannot be right (more than the whole file, a server address that is
// none, a page that is no JSON) or that refuses the check (3xx, 4xx),
// which no later check mends. *refused is set for an error answer of the
// gateway's other than an expired token ("check_refused:" and its code).
bool check_upload(UploadingTask& task, Vesto_Upload_Ctrl& ctrl, int& answer, std::string& server_ip,
                  bool* no_answer = nullptr, double* percent = nullptr, bool* untrue = nullptr,
                  bool* refused = nullptr);
// A commit refused because the login's access token is no longer valid
// (site codes 1008 and 1009) sets *token_refused, with the detail
// "token_expired:" and the answer; one the site refuses otherwise sets
// *refused ("commit_refused:" and the site's code). A commit answered for
// another video than the task's fails ("wrong_video_id:").
bool commit_upload(const std::string& server_ip, UploadingTask& task, Vesto_Upload_Ctrl& ctrl,
                   bool with_ip, bool* no_answer = nullptr, bool* token_refused = nullptr,
                   bool* refused = nullptr);
// The MD5 of the file at path, of size bytes, as upper-case hex in text,
// read block by block while the task runs (its hashed bytes noted when
// note_progress is set): CREATE_UPLOAD_NEEDED, CREATE_STOPPED when the task
// stopped running, CREATE_FILE_ERROR when the file could not be read whole
// (an empty one too).
int md5_of_file(UploadingTask& task, Vesto_Upload_Ctrl& ctrl, const std::string& path, int64_t size,
                bool note_progress, std::string& text);
bool cancel_upload(UploadingTask& task, const std::string& server_ip, Vesto_Upload_Ctrl& ctrl);
bool destroy_video(Vesto_Upload_Ctrl& ctrl, const std::string& video_id);
// The two steps of converting a task of the older protocol.
bool generate_token(UploadingTask& task, Vesto_Upload_Ctrl& ctrl);
bool confirm_ext_info(UploadingTask& task, Vesto_Upload_Ctrl& ctrl);
// Fetches the category list into the controller when it answers.
void fetch_category_list(Vesto_Upload_Ctrl& ctrl);

// The upload token in an answer: its "upload_token" member when the answer
// is JSON, else the 148 characters after the first 17 of an answer longer
// than 165 characters, else the whole answer.
std::string token_from_answer(const std::string& answer);

}  // namespace bo::svc::upload
