/*
 * Holds one request and its libcurl handle, and carries out single transfers for a derived class
 * that supplies the callbacks. An attempt needs apply_request() first, to set the options, then
 * perform_result(), which looks up the host's name before it transfers. libcurl calls back through
 * static functions that pass the data to the virtual ones. The outcome stays in last_result_,
 * where may_repeat() and answer_overran() read it. end_request() then drops the body and
 * credentials, while headers and cookies stay.
 */
#include "common/webapi/curl_wrapper.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "common/net/net_init.h"

namespace bo::webapi {
namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  });
  return s;
}

// The host of an http(s) address, lower-case, without brackets; empty when
// the address does not parse.
std::string url_host(const std::string& url) {
  CURLU* u = curl_url();
  if (!u) return {};
  std::string host;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* h = nullptr;
    if (curl_url_get(u, CURLUPART_HOST, &h, 0) == CURLUE_OK && h) {
      host = lower(h);
      curl_free(h);
    }
  }
  curl_url_cleanup(u);
  // An IPv6 host comes in brackets: "[::1]" becomes "::1", the form is_loopback_url() compares
  // with.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  return host;
}

}  // namespace

bool is_https_url(const std::string& url) { return lower(url.substr(0, 8)) == "https://"; }

bool is_loopback_url(const std::string& url) {
  const std::string scheme = lower(url.substr(0, 8));
  if (scheme.rfind("http://", 0) != 0 && scheme != "https://") return false;
  const std::string host = url_host(url);
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

std::string url_for_log(const std::string& url) { return url.substr(0, url.find_first_of("?#")); }

}  // namespace bo::webapi

CCurlWrapper::CCurlWrapper() {
  bo::net::global_init();
  handle_ = curl_easy_init();
  if (!handle_) throw std::runtime_error("");
}

// Once the delegated constructor is done, the destructor runs even if this body throws, so the
// handle is still freed.
CCurlWrapper::CCurlWrapper(const std::string& url) : CCurlWrapper() {
  url_ = url;
  curl_easy_setopt(handle_, CURLOPT_URL, url_.c_str());
}

CCurlWrapper::~CCurlWrapper() {
  // The handle goes first, as it may still point to the header list, which libcurl does not copy.
  if (handle_) curl_easy_cleanup(handle_);
  if (headers_) curl_slist_free_all(headers_);
}

// libcurl keeps only a pointer to the posted bytes, so they are copied to body_, which must not
// change until the transfer is over. The explicit size lets zero bytes through.
bool CCurlWrapper::set_request_body(const std::string& text) {
  body_ = text;
  has_body_ = true;
  return curl_easy_setopt(handle_, CURLOPT_POSTFIELDSIZE_LARGE,
                          static_cast<curl_off_t>(body_.size())) == CURLE_OK &&
         curl_easy_setopt(handle_, CURLOPT_POSTFIELDS, body_.data()) == CURLE_OK;
}

bool CCurlWrapper::set_headers(const std::string& text) {
  curl_slist* list = nullptr;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty()) {
      curl_slist* grown = curl_slist_append(list, line.c_str());
      // A failed append leaves list as it was, so it can be freed here; the earlier headers stay
      // in force.
      if (!grown) {
        curl_slist_free_all(list);
        return false;
      }
      list = grown;
    }
    // Steps over the CR LF, and past size() after the last line, which ends the loop. For "A: 1",
    // an empty line and "B: 2" the starts are 0, 6 and 8, then 14 against a size of 12.
    start = end + 2;
  }
  if (headers_) curl_slist_free_all(headers_);
  headers_ = list;
  curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, headers_);
  return headers_ != nullptr;
}

void CCurlWrapper::set_basic_auth(const std::string& user, const std::string& password) {
  user_ = user;
  password_ = password;
}

std::string CCurlWrapper::cookies_text() {
  curl_slist* cookies = nullptr;
  if (curl_easy_getinfo(handle_, CURLINFO_COOKIELIST, &cookies) != CURLE_OK || !cookies) return {};
  std::string out;
  for (curl_slist* c = cookies; c; c = c->next) {
    const std::string line = c->data ? c->data : "";
    const auto last_tab = line.rfind('\t');
    // Name and value are the last two tab-separated fields: a line ending in "a", tab, "1" gives
    // "a=1;". A line with nothing before its last tab is skipped, which also keeps last_tab - 1
    // from wrapping.
    if (last_tab == std::string::npos || last_tab == 0) continue;
    const auto name_tab = line.rfind('\t', last_tab - 1);
    const auto name_start = name_tab == std::string::npos ? 0 : name_tab + 1;
    out += line.substr(name_start, last_tab - name_start);
    out += '=';
    out += line.substr(last_tab + 1);
    out += ';';
  }
  curl_slist_free_all(cookies);
  return out;
}

long CCurlWrapper::response_code() const {
  long code = 0;
  if (curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK) return 0;
  return code;
}

void CCurlWrapper::reset() {
  // libcurl's reset would lose the cookie-file list without freeing it.
  curl_easy_setopt(handle_, CURLOPT_COOKIEFILE, static_cast<char*>(nullptr));
  curl_easy_reset(handle_);
  // The reset has dropped the cookie option with the others, so the next apply_request() must set
  // it again.
  cookie_engine_on_ = false;
}

int CCurlWrapper::perform_result() {
  names_.forget();
  int lookup_error = 0;
  looking_up(true);
  // progress() is asked during the look-up as well, with zeros for the sizes, so a cancel works
  // before the transfer starts.
  const CURLcode looked = names_.look_up(
      url_, static_cast<int>(attempt_connect_ms_), [this] { return progress(0, 0, 0, 0) != 0; },
      &lookup_error);
  looking_up(false);
  // Kept for may_repeat(), since the libcurl code alone does not tell a name that was not found
  // from a look-up that ran out of time.
  lookup_timed_out_ = lookup_error == ETIMEDOUT;
  if (looked != CURLE_OK) {
    last_result_ = looked;
    return last_result_;
  }
  names_.apply(handle_);
  last_result_ = transfer_.perform(handle_, [this](curl_off_t download_total, curl_off_t downloaded,
                                                   curl_off_t upload_total, curl_off_t uploaded) {
    return on_progress(this, download_total, downloaded, upload_total, uploaded);
  });
  return last_result_;
}

void CCurlWrapper::set_timeouts_ms(long connect_ms, long total_ms) {
  connect_timeout_ms_ = connect_ms;
  timeout_ms_ = total_ms;
}

bool CCurlWrapper::answer_overran() const {
  if (last_result_ != CURLE_OPERATION_TIMEDOUT) return false;
  // The first byte of the answer came (a head line need not be whole).
  curl_off_t first_byte_us = 0;
  // In microseconds, and 0 when no byte came: 200000 means the answer began after 0.2 seconds but
  // was not finished in time.
  curl_easy_getinfo(handle_, CURLINFO_STARTTRANSFER_TIME_T, &first_byte_us);
  return first_byte_us > 0;
}

CURLcode CCurlWrapper::apply_request(long connect_ms, long total_ms) {
  // Every option is set on every attempt, so nothing of an earlier request
  // lingers; the handle is not reset, which keeps its cookie engine.
  CURLcode rc = CURLE_OK;
  // Keeps the first failure, while the later options are still set.
  auto set = [&rc](CURLcode r) {
    if (rc == CURLE_OK) rc = r;
  };
  CURL* h = handle_;
  // perform_result() limits the look-up by this value, so it has to run after this method.
  attempt_connect_ms_ = connect_ms;
  set(curl_easy_setopt(h, CURLOPT_URL, url_.c_str()));
  if (has_body_) {
    set(curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size())));
    set(curl_easy_setopt(h, CURLOPT_POSTFIELDS, body_.data()));
  } else {
    set(curl_easy_setopt(h, CURLOPT_HTTPGET, 1L));
  }
  set(curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers_));
  // Credentials go out only as a pair; otherwise null clears what an earlier request left on the
  // handle.
  const bool auth = !user_.empty() && !password_.empty();
  set(curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC)));
  set(curl_easy_setopt(h, CURLOPT_USERNAME, auth ? user_.c_str() : nullptr));
  set(curl_easy_setopt(h, CURLOPT_PASSWORD, auth ? password_.c_str() : nullptr));
  set(curl_easy_setopt(h, CURLOPT_UNRESTRICTED_AUTH, 0L));
  set(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https"));
  bo::net::apply_tls_options(h);
  set(curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, connect_ms));
  set(curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, total_ms));
  set(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L));
  set(curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &CCurlWrapper::on_body));
  set(curl_easy_setopt(h, CURLOPT_WRITEDATA, this));
  set(curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L));
  set(curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &CCurlWrapper::on_progress));
  set(curl_easy_setopt(h, CURLOPT_XFERINFODATA, this));
  set(curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &CCurlWrapper::on_header));
  set(curl_easy_setopt(h, CURLOPT_HEADERDATA, this));
  set(curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L));
  set(curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L));
  // A request made over https never continues over plain http.
  set(curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR,
                       bo::webapi::is_https_url(url_) ? "https" : "http,https"));
  if (!cookie_engine_on_) {
    set(curl_easy_setopt(h, CURLOPT_COOKIEFILE, ""));
    cookie_engine_on_ = true;
  }
  set(curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L));
  set(curl_easy_setopt(h, CURLOPT_TCP_KEEPIDLE, 60L));
  set(curl_easy_setopt(h, CURLOPT_TCP_KEEPINTVL, 10L));
  // The loopback interface is never reached through a proxy.
  set(curl_easy_setopt(h, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1"));
  return rc;
}

// The handle still holds a pointer into body_ after a POST, so apply_request() must run before
// another transfer.
void CCurlWrapper::end_request() {
  has_body_ = false;
  body_.clear();
  user_.clear();
  password_.clear();
}

bool CCurlWrapper::may_repeat() const {
  switch (last_result_) {
    // libcurl reports a cancel from the progress callback, or a body or header callback that
    // refuses data, as one of these first two codes, so a repeat does not override the derived
    // class.
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_WRITE_ERROR:
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_BAD_FUNCTION_ARGUMENT:
    case CURLE_OUT_OF_MEMORY:
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_LOGIN_DENIED: return false;
    case CURLE_COULDNT_RESOLVE_HOST: return !lookup_timed_out_;
    default: break;
  }
  // Must be asked before end_request(), which clears has_body_ and would make a POST look like a
  // GET.
  if (!has_body_) return true;
  // A request that reached the peer may have had its effect there.
  long sent = 0;
  if (curl_easy_getinfo(handle_, CURLINFO_REQUEST_SIZE, &sent) != CURLE_OK) return false;
  return sent == 0;
}

// libcurl is C: no exception may unwind through it.
std::size_t CCurlWrapper::on_header(char* data, std::size_t size, std::size_t count, void* self) {
  try {
    return static_cast<CCurlWrapper*>(self)->header_received(data, size * count);
  } catch (...) {
    // Fewer bytes than were offered makes libcurl stop with a write error, which may_repeat()
    // rules out.
    return 0;
  }
}

std::size_t CCurlWrapper::on_body(char* data, std::size_t size, std::size_t count, void* self) {
  try {
    return static_cast<CCurlWrapper*>(self)->body_received(data, size * count);
  } catch (...) {
    return 0;
  }
}

int CCurlWrapper::on_progress(void* self, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                              curl_off_t ulnow) {
  try {
    return static_cast<CCurlWrapper*>(self)->progress(
        static_cast<double>(dltotal), static_cast<double>(dlnow), static_cast<double>(ultotal),
        static_cast<double>(ulnow));
  } catch (...) {
    // Non-zero cancels, so an exception from progress() ends the transfer just as a cancel would.
    return 1;
  }
}
