/*
 * Runs the checks for a newer version and the upgrades that follow from them. pulse() and the
 * callers use check() and upgrade(), which either run the work on the calling thread or post it to
 * the worker; run_check stores a usable offer in info_, and run_upgrade works from a copy of it.
 * An attempt moves step_ forward and leaves through end_attempt, which reports the result and
 * resets the task. cancel() may come from another thread, so the transfers are registered under
 * the worker's lock and the flags are atomic.
 */
#include "host/basic/upgrade_manager.h"

#include <sys/stat.h>

#include <ctime>

#include "common/config/settings_catalogue.h"
#include "common/fs/data_folders.h"
#include "common/fs/digest.h"
#include "common/fs/dir_tree.h"
#include "common/fs/directories.h"
#include "common/fs/file_utils.h"
#include "common/fs/path_utils.h"
#include "common/io/memory_buffer.h"
#include "common/io/memory_io.h"
#include "common/log/log_manager.h"
#include "common/net/http_client.h"
#include "common/system/process_start.h"
#include "common/text/text_convert.h"
#include "common/text/text_helpers.h"
#include "common/zip/zip_utils.h"
#include "host/basic/client_info.h"
#include "host/basic/package_signature.h"
#include "host/basic/steady_ms.h"
#include "host/basic/upgrade_manifest.h"

namespace mev::svc::basic {
namespace {

using bo::common::LM_DEBUG;
using bo::common::LM_ERROR;
using bo::common::LM_INFO;
using bo::common::LM_WARNING;

constexpr uint32_t k_reply_buffer_bytes = 8192;

const char* kind_text(int kind) {
  switch (kind) {
    case Upgrade_Manager::AUTO: return "auto";
    case Upgrade_Manager::STARTUP: return "startup";
    default: return "manual";
  }
}

std::string lower(std::string text) {
  bo::utils::to_lower(text.data(), static_cast<int>(text.size()));
  return text;
}

// The MD5 check of the package: it passes only against a digest that was
// given (an empty one proves nothing) and matches, in either case.
bool md5_matches(const std::string& path, const std::string& md5) {
  if (md5.empty()) return false;
  // An empty digest counts as a mismatch, so a file that yields no digest does not pass.
  const std::string digest = bo::utils::file_md5_hex(path);
  return !digest.empty() && bo::utils::stricmp(digest.c_str(), md5.c_str()) == 0;
}

// "mev_gui.so" as "mev_gui1.so": the counter before the file name's last
// dot, or at its end.
std::string numbered(const std::string& relative, int counter) {
  const std::size_t slash = relative.rfind('/');
  const std::size_t dot = relative.rfind('.');
  const std::string number = std::to_string(counter);
  // A dot before the last slash belongs to a folder: "lib.d/core" with counter 1 becomes
  // "lib.d/core1", not "lib1.d/core".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return relative + number;
  return relative.substr(0, dot) + number + relative.substr(dot);
}

bool is_folder_entry(const std::string& name) {
  return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

}  // namespace

Upgrade_Manager::Upgrade_Manager() { set_name("online-upgrade"); }

// The posted jobs capture this, and worker_ is declared before info_ and the task flags, so it
// would be destroyed after them. Stopping it here ends the jobs while those members still exist.
Upgrade_Manager::~Upgrade_Manager() { stop(0); }

void Upgrade_Manager::set_sender(Sender sender) { worker_.set_sender(std::move(sender)); }

void Upgrade_Manager::set_timings(const Timings& timings) {
  std::lock_guard<std::mutex> guard(worker_.mutex());
  timings_ = timings;
}

// Returns a copy, so a job works with one consistent set even if set_timings runs meanwhile. It
// takes the worker's mutex and must not be called by code that already holds it.
Upgrade_Manager::Timings Upgrade_Manager::timings() const {
  std::lock_guard<std::mutex> guard(worker_.mutex());
  return timings_;
}

Upgrade_Info Upgrade_Manager::info() const {
  std::lock_guard<std::mutex> guard(info_lock_);
  return info_;
}

// The partial file lies in the upgrade folder itself and not in its "temp" subfolder, which
// run_upgrade deletes when it prepares an attempt; there it could not serve the next one.
std::string Upgrade_Manager::partial_path(const std::string& file_name) {
  return bo::utils::path_join_utf8(bo::utils::upgrade_folder_utf8(), file_name + ".part");
}

int Upgrade_Manager::send(const char* message, std::intptr_t p3, std::intptr_t p4) {
  return worker_.send(message, 0, p3, p4);
}

// Events and progress are held back while the attempt is silent. silent_ is read at each call, so
// an upgrade made visible midway reports from that point on.
void Upgrade_Manager::send_event(int event) {
  if (!silent_) send("service-name.gui.upgrade-event", event, 0);
}

void Upgrade_Manager::send_progress(int percent) {
  if (!silent_) send("service-name.gui.upgrade-progress", percent, 0);
}

void Upgrade_Manager::on_progress(int kind, int value) {
  if (kind != 1) return;
  percent_ = value;
  send_progress(value);
}

// The HTTP client takes a plain function; user_data is the this pointer that download() registers
// with it.
int Upgrade_Manager::http_progress(int kind, int value, void* user_data) {
  static_cast<Upgrade_Manager*>(user_data)->on_progress(kind, value);
  return 0;
}

int Upgrade_Manager::start() {
  if (state() == STARTED) return 0;
  reset_task();
  {
    // What a previous run found is not offered again.
    std::lock_guard<std::mutex> guard(info_lock_);
    info_ = Upgrade_Info();
  }
  worker_.start();
  // Set before the state becomes STARTED: a pulse that saw the initial 0 would find the check due
  // at once and skip the first delay.
  next_check_ms_ = steady_ms() + timings().first_check_delay_ms;
  set_state(STARTED);
  return 0;
}

void Upgrade_Manager::begin_stop() {
  if (state() != STARTED) return;
  // The state changes before the cancel, so check(), upgrade() and pulse() already turn new work
  // away when the running attempt is told to end.
  set_state(STOPPING);
  cancel();
  worker_.request_stop();
}

int Upgrade_Manager::stop(int) {
  if (state() == STOPPED) return 0;
  set_state(STOPPED);
  cancel();
  // A query in progress ends too, not only an upgrade.
  worker_.stop();
  return 0;
}

int Upgrade_Manager::pulse() {
  if (state() != STARTED || busy() || steady_ms() <= next_check_ms_.load()) return 0;
  const int64_t retry_ms = timings().retry_period_ms;
  check(AUTO, true);
  bo_log(LM_DEBUG, "Upgrade_Manager::pulse: post auto upgrade \n");
  // A provisional due time that keeps the next pulses from posting the same check again while this
  // one is queued or running; run_check sets the time anew once it has its reply.
  next_check_ms_ = steady_ms() + retry_ms;
  return 0;
}

// A posted check returns 0 as soon as it is queued; its outcome shows only in the messages, info()
// and checks(). Startup and manual checks are accepted while an upgrade is busy, only the
// automatic one is turned away.
int Upgrade_Manager::check(int kind, bool post) {
  if (state() != STARTED) return -1;
  if (kind == AUTO && busy()) return -2;
  if (!post) return run_check(kind);
  return worker_.post([this, kind] { run_check(kind); }) ? 0 : -1;
}

int Upgrade_Manager::upgrade(bool silent, bool post) {
  if (state() != STARTED) return -1;
  if (busy()) {
    if (silent) return -2;
    // The user follows the running upgrade from now on; it is not started
    // a second time.
    make_visible_ = true;
    // Both flags are needed: make_visible_ is for an upgrade still in the queue, since run_upgrade
    // sets silent_ again when it begins, and silent_ takes effect at once on one already under
    // way.
    silent_ = false;
    return 0;
  }
  if (!post) return run_upgrade(silent);
  // Set before posting, so busy() holds as soon as the job exists. Set afterwards, it could
  // overwrite the false that a quickly started run_upgrade has stored, and the manager would stay
  // busy.
  queued_ = true;
  if (worker_.post([this, silent] { run_upgrade(silent); })) return 0;
  queued_ = false;
  return -1;
}

void Upgrade_Manager::cancel() {
  {
    std::lock_guard<std::mutex> guard(worker_.mutex());
    // Without a task the flag must stay clear: run_upgrade does not reset cancelled_, so one set
    // while idle would end the next upgrade before it did anything.
    if (step_.load() == IDLE && !queued_.load()) return;
    cancelled_ = true;
    // job_ is set and cleared under this same lock, so the job cannot be destroyed during the
    // call.
    if (job_) job_->cancel();
  }
  worker_.cancel_attached();
  worker_.wake();
}

// Brings the task back to idle, both at start() and after each attempt. cancelled_ and
// make_visible_ have to be cleared here so that a request meant for one attempt does not reach the
// next.
void Upgrade_Manager::reset_task() {
  std::lock_guard<std::mutex> guard(worker_.mutex());
  silent_ = true;
  cancelled_ = false;
  make_visible_ = false;
  level_ = 0;
  style_ = 0;
  percent_ = 0;
  step_ = IDLE;
}

// False when a stop or a cancel cut the wait short.
bool Upgrade_Manager::pause(int ms) {
  return worker_.pause(ms, [this] { return cancelled_.load(); }) && !cancelled_.load();
}

int Upgrade_Manager::fetch_reply(int kind, Upgrade_Info* out) {
  const Timings timings = this->timings();
  const std::string address = Config::upgrade_query_address() +
                              bo::utils::client_info_query(true, worker_.sender()) +
                              "&type=" + kind_text(kind);
  Memory_Buffer reply(nullptr, k_reply_buffer_bytes, 1);
  bo::common::Memory_Io stream(&reply);
  bo::common::WinInet_Http client;
  // Automatic checks keep the client's default time-outs.
  if (kind != AUTO)
    client.set_timeouts(timings.query_timeout_ms, timings.query_timeout_ms,
                        timings.query_timeout_ms);
  if (!worker_.attach(&client)) return -1;
  const int result = client.get(bo::common::to_wide(address), &stream, max_reply_bytes);
  worker_.detach();
  // An empty body is a failure as well, which also makes the look at the first byte below valid.
  if (result != 0 || reply.length() == 0) {
    bo_log(LM_ERROR, "Upgrade_Manager::download_upgrade_file: failed.[result=%d] from %s\n", result,
           address.c_str());
    return -1;
  }
  // This decides only what the log shows, since an archive is not printable; parse_upgrade_reply
  // finds out for itself which form the bytes have.
  const bool text = reply.begin[0] == '<';
  bo_log(LM_DEBUG, "Upgrade_Manager::download_upgrade_file:[length = %d] from %s success,info:%s\n",
         static_cast<int>(reply.length()), address.c_str(), text ? reply.begin : "(archive)");
  if (parse_upgrade_reply(reply.begin, reply.length(),
                          bo::config::setting(bo::config::settings::upgrade_zip_password),
                          out) != 0) {
    bo_log(LM_ERROR, "Upgrade_Manager::parser_upgrade_file: xml not parsed.\n");
    return -1;
  }
  return 0;
}

// Uses send() directly, so the answer goes out even though silent_ is true whenever no visible
// upgrade runs. The message carries a pointer into a local string, which is gone once this method
// returns.
void Upgrade_Manager::announce() {
  const Upgrade_Info current = info();
  if (current.valid()) {
    const std::wstring json = current.to_json();
    send("service-name.gui.upgrade-query-result", reinterpret_cast<std::intptr_t>(json.c_str()), 0);
  } else {
    send("service-name.gui.upgrade-event", NONE_AVAILABLE, 0);
  }
}

// A level-3 offer is shown at most once per recommendation interval, on
// the wall clock; a clock set back does not hold the offer back forever.
bool Upgrade_Manager::weekly_rule_allows() {
  const int64_t interval_s = timings().recommend_interval_s;
  const uint64_t last = Config::instance().upgrade_recommend_last_check();
  if (last == 0) return true;
  const int64_t elapsed = static_cast<int64_t>(::time(nullptr)) - static_cast<int64_t>(last);
  // With an interval of 100 s, an offer shown 100 s ago still blocks and one shown 101 s ago does
  // not.
  return elapsed > interval_s || elapsed < 0;
}

// Fetches the reply, stores it if it is valid, sets the next due time and then acts on the level.
// info_ is replaced only by a valid offer, so a failed check leaves an earlier one in place.
int Upgrade_Manager::run_check(int kind) {
  Upgrade_Info fetched;
  int result = fetch_reply(kind, &fetched);
  if (result == 0 && fetched.valid()) {
    std::lock_guard<std::mutex> guard(info_lock_);
    info_ = fetched;
    bo_log(LM_INFO, "Upgrade_Manager::parse_upgrade_file success!\n");
  } else {
    // A reply that parses but offers nothing usable fails the check too:
    // said here, for nothing else in the log would say why.
    if (result == 0)
      bo_log(LM_ERROR,
             "Upgrade_Manager::parse_upgrade_file: the reply offers no usable upgrade (level %d, "
             "style %d, size %d, version, description, package address or MD5 %s)\n",
             fetched.level, fetched.style, fetched.size,
             fetched.version.empty() || fetched.description.empty() || fetched.url.empty() ||
                     fetched.md5.empty()
                 ? "missing"
                 : "given");
    result = -1;
  }
  const Timings timings = this->timings();
  // Only a failed automatic check comes back after the shorter retry setting; any other outcome,
  // including a failed manual check, waits the check period. The time counts from the reply, not
  // from the end of an upgrade started below.
  const int64_t period_ms =
      kind == AUTO && result != 0 ? timings.retry_period_ms : timings.check_period_ms;
  next_check_ms_ = steady_ms() + period_ms;

  if (result == 0) {
    // Level 1 is announced for every kind of check, level 2 upgrades by itself unless the user
    // asked, level 3 is announced under the interval rule, and levels 4 and 5 are shown only to a
    // user who asked.
    switch (info().level) {
      case 1:
        if (kind == STARTUP && !pause(timings.startup_announce_delay_ms)) break;
        announce();
        break;
      case 2:
        if (kind == MANUAL) {
          {
            // A user who asked gets the level-2 offer as level 5 and decides alone. The block
            // releases info_lock_ before announce(), which takes it again through info(); the
            // mutex is not recursive.
            std::lock_guard<std::mutex> guard(info_lock_);
            info_.level = 5;
          }
          announce();
        } else {
          // Runs within the check, on the same thread, and is silent only for an automatic check;
          // one at startup shows its progress. Its result does not change what the check returns.
          run_upgrade(kind == AUTO);
        }
        break;
      case 3:
        if (!weekly_rule_allows()) break;
        if (kind == STARTUP && !pause(timings.startup_announce_delay_ms)) break;
        announce();
        // Recorded only after the offer was announced, so a pause cut short at startup does not
        // use up the interval.
        Config::instance().set_upgrade_recommend_last_check(static_cast<uint64_t>(::time(nullptr)));
        Config::instance().save_file();
        break;
      case 4:
      case 5:
        if (kind == MANUAL) announce();
        break;
      default: break;
    }
  } else if (kind == MANUAL) {
    // After a failed manual check the user still gets an answer: an earlier offer if info_ holds a
    // valid one, otherwise NONE_AVAILABLE.
    announce();
  }
  ++checks_;
  return result;
}

// Carries out one attempt from the stored offer: download, MD5, signature, unpacking, then
// installer or plug-in files. Every return has to go through end_attempt, or step_ would stay
// above IDLE and busy() would block later upgrades.
int Upgrade_Manager::run_upgrade(bool silent) {
  const Upgrade_Info current = info();
  const Timings timings = this->timings();
  {
    std::lock_guard<std::mutex> guard(worker_.mutex());
    // Kept for the feedback in end_attempt, because info_ may be replaced by another check before
    // the attempt is over.
    level_ = current.level;
    style_ = current.style;
  }
  // step_ leaves IDLE before queued_ is cleared, so busy() has no gap in which a second upgrade
  // could be accepted.
  step_ = BEGUN;
  queued_ = false;
  // exchange() uses up a user's request that came while this run was queued: upgrade(true)
  // followed by upgrade(false) gives one visible run.
  silent_ = silent && !make_visible_.exchange(false);
  percent_ = 0;

  const std::string url = bo::common::to_utf8_string(current.url);
  const std::size_t slash = url.rfind('/');
  const std::string name = slash == std::string::npos ? std::string() : url.substr(slash + 1);
  // The name is joined to the work folder, so an empty one, "." or ".." would point at a folder
  // instead of a file. An address ending in "/a/pkg.zip" gives "pkg.zip".
  if (slash == std::string::npos || name.empty() || name == "." || name == "..")
    return end_attempt(NO_FILE_NAME, url);

  const std::string work = bo::utils::path_join_utf8(bo::utils::upgrade_folder_utf8(), "temp");
  const std::string package = bo::utils::path_join_utf8(work, name);
  bo_log(LM_DEBUG,
         "Upgrade_Manager::handle_upgrade, begin a upgrade: auto=%d, level=%d, style=%d\n",
         silent_ ? 1 : 0, current.level, current.style);
  if (current.level == 5) send_event(LEVEL5_START);
  send_progress(0);

  const std::string key = bo::config::setting(bo::config::settings::upgrade_signing_key);
  // Without a usable key, or without an MD5, no package could pass the later checks, so the
  // attempt ends before anything is deleted or downloaded.
  if (!signing_key_usable(key)) {
    bo_log(LM_ERROR,
           "Upgrade_Manager::handle_upgrade: upgrade refused: the deployment setting "
           "upgrade_signing_key holds no Ed25519 public key, so no package can be verified\n");
    return end_attempt(PACKAGE_REFUSED, url);
  }
  if (current.md5.empty()) {
    bo_log(LM_ERROR, "Upgrade_Manager::handle_upgrade: upgrade refused: the reply gives no MD5\n");
    return end_attempt(PACKAGE_REFUSED, url);
  }
  if (cancelled()) return end_attempt(CANCELLED, url);

  bo::utils::dir_remove_tree(work);
  bo::utils::create_directories(work, 0700);
  if (bo::utils::path_exists(package) && md5_matches(package, current.md5)) {
    bo_log(LM_DEBUG, "Upgrade_Manager::handle_upgrade, zip file is existing. file = %s\n",
           package.c_str());
    if (current.style == 1) {
      send_progress(35);
      pause(timings.staged_style1_pause_ms);
      send_progress(99);
    } else {
      send_progress(80);
      pause(timings.staged_other_pause_ms);
    }
  } else if (download(url, package, silent_) != 0) {
    return end_attempt(DOWNLOAD_FAILED, url);
  }
  if (cancelled()) return end_attempt(CANCELLED, url);
  if (!bo::utils::path_exists(package) || !md5_matches(package, current.md5)) {
    bo_log(LM_ERROR, "Upgrade_Manager::handle_upgrade: %s is missing or fails its MD5 check\n",
           package.c_str());
    return end_attempt(PACKAGE_REFUSED, url);
  }

  std::string signature;
  // The signature is fetched from the package's address plus ".sig". A failed fetch counts as a
  // bad signature, so a package without one is refused and not let through.
  const Signature_Check checked = fetch_signature(url + ".sig", &signature) == 0
                                      ? verify_package_signature(package, signature, key)
                                      : Signature_Check::bad_signature;
  if (checked != Signature_Check::valid) {
    bo_log(LM_ERROR, "Upgrade_Manager::handle_upgrade: %s refused: %s\n", url.c_str(),
           signature_check_text(checked));
    return end_attempt(PACKAGE_REFUSED, url);
  }
  // The last point at which a cancel stops the work. A later one lets unpacking and installing run
  // on, and end_attempt then reports the attempt as cancelled.
  if (cancelled()) return end_attempt(CANCELLED, url);

  const std::string unzip = bo::utils::path_join_utf8(work, "unzip");
  bo::utils::create_directories(unzip, 0700);
  std::vector<std::string> names;
  if (bo::utils::unzip_file(package, unzip, &names, "") != 0)
    return end_attempt(UNPACK_FAILED, url);
  std::vector<std::string> files;
  for (const std::string& entry : names) {
    std::string relative;
    // Entry names come from the archive, so only those that safe_entry_path accepts are used, in
    // the form it returns. Others are left out without failing the package, unless none remains.
    if (!is_folder_entry(entry) && bo::utils::safe_entry_path(entry, relative) && !relative.empty())
      files.push_back(relative);
  }
  if (files.empty()) return end_attempt(UNPACK_FAILED, url);
  step_ = UNPACKED;

  // For style 1 the first usable entry is the installer and the others are ignored. It is moved to
  // the temporary folder under its bare name: "bin/setup" becomes "setup".
  if (current.style == 1) {
    const std::string source = bo::utils::path_join_utf8(unzip, files.front());
    const std::size_t last = files.front().rfind('/');
    const std::string installer = bo::utils::path_join_utf8(
        bo::utils::temp_folder_utf8(),
        last == std::string::npos ? files.front() : files.front().substr(last + 1));
    if (!bo::utils::move_file(source, installer)) return end_attempt(INSTALLER_NOT_MOVED, url);
    // Executable only now that the package it came in was verified.
    ::chmod(installer.c_str(), 0700);
    bo::utils::Elevated_Start start;
    start.program = installer;
    start.wait_ms = timings.installer_wait_ms;
    if (bo::utils::run_elevated(start) != 0) return end_attempt(INSTALLER_NOT_STARTED, url);
    return end_attempt(SUCCESS, url);
  }

  std::vector<std::string> placed;
  if (place(unzip, files, &placed) != 0) return end_attempt(PACKAGE_REFUSED, url);
  // The manifest gets the names under which the files were really placed, which may carry a
  // counter, and not those in the archive. If it cannot be written the attempt fails, although the
  // files are already in the folder.
  if (record_verified_files(bo::utils::upgrade_folder_utf8(), placed) != 0) {
    bo_log(LM_ERROR, "Upgrade_Manager::handle_upgrade: the manifest cannot be written\n");
    return end_attempt(PACKAGE_REFUSED, url);
  }
  return end_attempt(SUCCESS, url);
}

// A silent upgrade goes through a Bits_Downloader with a partial file that outlives the attempt; a
// visible one is fetched by the HTTP client straight into the package file.
int Upgrade_Manager::download(const std::string& url, const std::string& package, bool silent) {
  int result = -1;
  const auto refused = [this] { return cancelled_.load(); };
  if (silent) {
    auto job = std::make_unique<Bits_Downloader>(timings().job);
    job->set_target(package);
    const std::size_t slash = package.rfind('/');
    // Address and digest together identify the package the partial body belongs to. The digest is
    // lowered so that a mere change of case does not make it look like another package.
    job->set_partial(partial_path(package.substr(slash + 1)), url + "\n" + lower(info().md5));
    job->set_progress_callback([this](int kind, int value) { on_progress(kind, value); });
    {
      std::lock_guard<std::mutex> guard(worker_.mutex());
      // Tested under the lock that cancel() holds while it sets the flag: either the flag is seen
      // here and no transfer starts, or cancel() finds job_ and cancels it.
      if (refused()) return -1;
      job_ = job.get();
    }
    step_ = DOWNLOADING;
    result = job->download(url);
    // job_ is cleared under the lock before the job is destroyed at the end of this block, so
    // cancel() cannot reach a dead object.
    std::lock_guard<std::mutex> guard(worker_.mutex());
    job_ = nullptr;
  } else {
    bo::common::WinInet_Http client;
    client.set_save_path(bo::common::to_wide(package));
    client.set_progress_callback(&Upgrade_Manager::http_progress, this);
    if (!worker_.attach(&client, refused)) return -1;
    step_ = DOWNLOADING;
    result = client.get(bo::common::to_wide(url), nullptr, 0);
    worker_.detach();
  }
  // Set for a failed transfer too, so step 3 in the feedback means that the transfer ended, not
  // that it succeeded.
  step_ = DOWNLOADED;
  return result == 0 ? 0 : -1;
}

// Gives -1 if the transfer fails or the upgrade was cancelled, and leaves the signature untouched
// then. The body is limited to max_signature_bytes; whether it is a signature is for the
// verification to say.
int Upgrade_Manager::fetch_signature(const std::string& url, std::string* signature) {
  const int timeout_ms = timings().query_timeout_ms;
  Memory_Buffer reply(nullptr, 256, 1);
  bo::common::Memory_Io stream(&reply);
  bo::common::WinInet_Http client;
  client.set_timeouts(timeout_ms, timeout_ms, timeout_ms);
  if (!worker_.attach(&client, [this] { return cancelled_.load(); })) return -1;
  const int result = client.get(bo::common::to_wide(url), &stream, max_signature_bytes);
  worker_.detach();
  if (result != 0) return -1;
  *signature = reply.str();
  return 0;
}

// Moves each file to its own name or, if one there cannot be replaced, to the first numbered name
// that works. With "mev_gui.so" and "mev_gui1.so" both present and not replaceable, the file
// becomes "mev_gui2.so". The first file that cannot be placed ends the work, and those moved
// before it stay.
int Upgrade_Manager::place(const std::string& unzip_folder, const std::vector<std::string>& names,
                           std::vector<std::string>* placed) {
  const std::string upgrade = bo::utils::upgrade_folder_utf8();
  for (const std::string& name : names) {
    const std::string source = bo::utils::path_join_utf8(unzip_folder, name);
    std::string relative = name;
    bo::utils::create_directories(bo::utils::path_folder(bo::utils::path_join_utf8(upgrade, name)),
                                  0700);
    bool done = false;
    for (int counter = 1;
         counter < 100 && bo::utils::path_exists(bo::utils::path_join_utf8(upgrade, relative));
         ++counter) {
      if (bo::utils::move_file(source, bo::utils::path_join_utf8(upgrade, relative))) {
        done = true;
        break;
      }
      relative = numbered(name, counter);
    }
    // Reached when the current name is free, or when the counter has run out at 99; that last name
    // gets one try even if it exists.
    if (!done) done = bo::utils::move_file(source, bo::utils::path_join_utf8(upgrade, relative));
    if (!done) {
      bo_log(LM_ERROR, "Upgrade_Manager::handle_upgrade: %s cannot be placed\n", name.c_str());
      return -1;
    }
    placed->push_back(relative);
  }
  return 0;
}

int Upgrade_Manager::end_attempt(int code, const std::string& url) {
  // A cancel overrides whatever code the caller passes, so a transfer that failed because it was
  // cancelled is not reported as DOWNLOAD_FAILED.
  if (cancelled()) code = CANCELLED;
  const int event = code == SUCCESS ? (silent_ ? DONE_SILENT : DONE) : FAILED;
  bo_log(LM_DEBUG, "Upgrade_Manager::handle_upgrade, result = %d, report status = %d.\n", code,
         event);
  if (code == CANCELLED) {
    bo_log(LM_INFO, "Upgrade_Manager::handle_upgrade: the upgrade from %s was cancelled\n",
           url.c_str());
  } else if (code != SUCCESS) {
    bo_log(LM_WARNING, "Upgrade_Manager::handle_upgrade: the upgrade from %s failed (result %d)\n",
           url.c_str(), code);
  }
  send_event(event);
  int level;
  int style;
  {
    std::lock_guard<std::mutex> guard(worker_.mutex());
    level = level_;
    style = style_;
  }
  // A silent level-2 installer upgrade cancelled during its download gives
  // "result=8&auto=1&level=2&style=1&step=3&url=" and the address. Unlike the event, the feedback
  // is sent for silent attempts too.
  const std::string feedback = "result=" + std::to_string(code) + "&auto=" + (silent_ ? "1" : "0") +
                               "&level=" + std::to_string(level) +
                               "&style=" + std::to_string(style) +
                               "&step=" + std::to_string(step_.load()) + "&url=" + url;
  send("service-name.detector.upgrade-feedback", reinterpret_cast<std::intptr_t>(feedback.c_str()),
       0);
  // Comes after the feedback, which still needs step_ and silent_, and before the counter, so
  // whoever waits on attempts() finds the task idle.
  reset_task();
  ++attempts_;
  return code == SUCCESS ? 0 : -1;
}

}  // namespace mev::svc::basic
