#pragma once
// The sign-in statistics that the detector collects: seven counters and one
// detail line per finished sign-in, appended to the detector's stream as
// the records "mev-user-signin" and "mev-user-signin-detail".

#include <mutex>
#include <string>
#include <vector>

#include "common/module/module.h"
#include "common/module/singleton.h"
#include "common/user/login_info.h"

struct Memory_Buffer;

namespace mev::svc::user_pl {

class User_Stat : public bo::common::Module, public bo::common::Singleton<User_Stat> {
 public:
  enum Sign_In : int { ATTEMPT = 0, SUCCESS = 1, FAILURE = 2 };

  ~User_Stat() override;

  // Counts one event of a sign-in; a success or failure also keeps its
  // detail line. Other types count nothing.
  void count_signin(int type, const Login_Info& record);

  // Appends the summary (when anything was counted) and the detail lines,
  // then forgets what was written; 0, or -1 when the stream could not take
  // everything (what it did not take stays for the next collect).
  int collect(Memory_Buffer* stream);

  // "2.0.1.1200", token_error, user name, vpid, plid and user_id, tab
  // separated, "-" for an empty text. The user name is always "-": the
  // statistics leave the machine, and an account name says who the user is.
  static std::string format_detail(const Login_Info& record);

 private:
  std::mutex lock_;
  // attempts, successes, reserved, successes again, reserved, failures, reserved
  int counters_[7] = {};
  std::vector<std::string> details_;
};

}  // namespace mev::svc::user_pl
