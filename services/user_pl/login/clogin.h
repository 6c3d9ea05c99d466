#pragma once
// The login component: the user-information record, the logins (own
// account, external account, automatic), the logout, the account binding,
// the subscription questions, the video check and the login cookies.
//
// The record is guarded by one mutex: writers change it under the mutex,
// getters copy under it, and a login-state broadcast sends the address of a
// second record (its address never changes) that is filled under the mutex
// right before the send; sends are serialised, so receivers that read that
// record in place never see it half written. The mutex is never held
// across a network request.
//
// A logout (or the component's end) calls every login that runs or waits
// off: its request is abandoned and it leaves the record as the logout left
// it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "common/module/module.h"
#include "common/module/singleton.h"
#include "common/pump/mpm.h"
#include "common/user/login_info.h"
#include "services/user_pl/login/open_api_request.h"

namespace mev::svc::user_pl {

struct Login_Page;

class CLogin : public bo::common::Module, public bo::common::Singleton<CLogin> {
 public:
  // Longest password accepted; a longer one is refused before any request.
  static constexpr std::size_t MAX_PASSWORD_BYTES = 8191;

  CLogin();
  ~CLogin() override;

  // Starts the pump "mpm_login" (one worker: logins run one at a time).
  int init(std::intptr_t p1, std::intptr_t p2) override;
  // The program's stop has begun ("internal.pre-stop"): nothing more is
  // asked of the sites, running requests are called off and the pump ends
  // by itself beside the other modules' stops; fini() then only joins.
  void begin_stop();
  // Calls running requests off, stops and joins the pump.
  int fini() override;

  // The operations with an "asynchronous" flag post themselves to the pump
  // and return the post's result (-1 when it failed); otherwise they run on
  // the caller's thread.
  void set_login_options(bool save_password, bool auto_login);
  // 1 logged in (or already, with the same password), 0 failed.
  int login(std::string user_name, std::string password, int timeout, bool asynchronous);
  // 1 logged in, 0 failed.
  int login_3rd(std::wstring page_json, bool asynchronous);
  // Always 1; the arguments have no effect.
  int logout(std::string reason = std::string(), int p1 = 0, int p2 = 0);
  // -2 for a name other than the logged-in one; else 1 logged in, 0 not.
  int is_login(const std::string& user_name) const;
  // The window layer's binding request ("user_pl.check_and_band"): -1 for a
  // user_type other than 1 or 3; else check_and_band's result, with the
  // site's description of a refusal in *description.
  int band_request(const std::string& pwd_old, const std::string& pwd_confirm, int user_type,
                   std::wstring* description);
  // 0 yes / done, -1 no / failed.
  int check_subscribe(std::string account, bool asynchronous);
  int subscribe(std::string account, bool asynchronous);
  // Fetches an address of the open API and hands the answer to the window
  // layer ("gui.check_vesto_video"); other addresses are not fetched.
  int check_videos(std::string address, bool asynchronous);
  // "internal.internet-status": 3 logs out, 1 may log in with the saved
  // account.
  void on_internet_status(int status);
  // After "internal.put-config": a password that older versions kept in the
  // configuration store (Base64) is moved into the secret store on the
  // pump, and blanked in the configuration store. Without a running pump it
  // waits for init.
  void schedule_saved_password_move();

  // A copy of the record, taken under its mutex.
  Login_Info snapshot() const;

 private:
  template <class F>
  int post(F work);
  bool cancelled(std::uint64_t generation) const;
  Cancel_Check cancel_check(std::uint64_t generation) const;
  // Replaces the record with work unless a logout came in between.
  bool commit(std::uint64_t generation, const Login_Info& work);
  // Changes the record unless a logout came in between.
  bool update(std::uint64_t generation, const std::function<void(Login_Info&)>& change);
  void broadcast();
  // The login cookies of a login (unless a logout came after it), and their
  // clearing; one at a time.
  void set_cookies(std::uint64_t generation, const Login_Info& record);
  void clear_cookies();

  int run_login(const std::string& user_name, const std::string& password,
                std::uint64_t generation);
  int run_login_3rd(const std::wstring& page_json, std::uint64_t generation);
  int fail_login(Login_Info& work, std::uint64_t generation);
  int request_token(Login_Info& work, std::uint64_t generation);
  int get_my_info(Login_Info& work, std::uint64_t generation);
  int third_party_login(const Login_Page& page, Login_Info& work, std::uint64_t generation);
  int get_band(std::uint64_t generation);
  int check_and_band(std::wstring* error_text, const std::string& vs_password,
                     const std::string& pl_password, const std::string& vp_password,
                     std::uint64_t generation);
  // What a binding query or request found: the ids, the kind, the binding
  // state and its error.
  void take_binding(std::uint64_t generation, const Login_Info& work);
  void bind_after_login(std::uint64_t generation);
  void save_login_config(const std::string& user_name);
  void remember_password(const std::string& user_name, const std::string& password);
  void auto_login(const std::string& user_name, std::uint64_t generation);
  // A request about another account, with the logged-in user's token.
  Api_Answer ask_about_account(const char* path, const std::string& account);
  int run_check_videos(const std::string& address);
  void move_saved_password();
  void send_put_config(const std::wstring& json);

  mutable std::mutex record_lock_;
  Login_Info info_;
  // The record whose address the broadcast carries; written only under
  // broadcast_lock_ (recursive: a receiver may log out while it handles a
  // broadcast on the same thread).
  std::recursive_mutex broadcast_lock_;
  Login_Info published_;
  // Raised by every logout: logins started before it are called off.
  std::atomic<std::uint64_t> generation_{0};
  std::atomic<bool> stopping_{false};
  std::mutex cookie_lock_;
  std::mutex life_lock_;
  bo::common::Mpm pump_;
};

}  // namespace mev::svc::user_pl
