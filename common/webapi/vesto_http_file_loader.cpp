/*
 * Answers GET requests from files written on the same local day and otherwise fetches the reply
 * and stores it. get_with_cache is the centre: it looks in the cache, runs the request through
 * perform_with_retries and writes back a good reply. post_with_cache only sets the body and then
 * takes the same path, where a non-empty body switches both cache steps off. The public static
 * cache functions that touch files each take one process-wide lock, which is not recursive, so
 * they must not call one another while holding it.
 */
#include "common/webapi/vesto_http_file_loader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "common/fs/digest.h"
#include "common/fs/file_utils.h"
#include "common/gui_utils/maker_folder.h"
#include "common/log/log_manager.h"

namespace bo::utils {
namespace {

namespace fs = std::filesystem;

// Serialises every cache file operation of the process.
std::mutex& cache_lock() {
  static std::mutex lock;
  return lock;
}

// Cache files are named by the lower-case hex SHA-256 of the request.
std::string sha256_hex(const std::string& bytes) {
  std::string hex = digest_hex(Digest_Kind::sha256, bytes.data(), bytes.size());
  for (char& c : hex) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  return hex;
}

// The null character marks where the URL ends. Without it, URL "a" with body "bc" and URL "ab"
// with body "c" would share one cache file.
std::string request_key(const std::string& url, const std::string& body) {
  if (body.empty()) return url;
  std::string key = url;
  key += '\0';
  key += body;
  return key;
}

bool make_cache_folder(const std::string& folder) {
  std::error_code ec;
  // create_directories returns false for a folder that already exists, so success is judged by the
  // error code and by the folder being there.
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder, ec)) return false;
  ::chmod(folder.c_str(), 0700);
  return true;
}

// Compares calendar days, not age: a file written at 23:59 is stale at 00:01, while one written at
// 00:01 serves until midnight. Both times are converted to local time, so a change of time zone
// can move the boundary.
bool written_today(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (::access(path.c_str(), R_OK) != 0) return false;
  const time_t now = time(nullptr);
  tm file_day{};
  tm today{};
  if (!localtime_r(&st.st_mtime, &file_day) || !localtime_r(&now, &today)) return false;
  return file_day.tm_year == today.tm_year && file_day.tm_mon == today.tm_mon &&
         file_day.tm_mday == today.tm_mday;
}

}  // namespace

std::string VestoHttpFileLoader::cache_folder() { return maker_data_folder(1, true) + "/cache"; }

std::string VestoHttpFileLoader::cache_file_path(const std::string& url, const std::string& body) {
  return cache_folder() + "/" + sha256_hex(request_key(url, body));
}

// Looks only for the file's presence, whatever its age; read_cache is the one that insists on
// today's date.
std::string VestoHttpFileLoader::existing_cache_file(const std::string& url,
                                                     const std::string& body) {
  std::lock_guard<std::mutex> guard(cache_lock());
  std::string path = cache_file_path(url, body);
  std::error_code ec;
  return fs::exists(path, ec) ? path : std::string();
}

// out is assigned only after the whole file was read, so a false result leaves the caller's text
// untouched.
bool VestoHttpFileLoader::read_cache(const std::string& url, std::string& out,
                                     const std::string& body) {
  try {
    std::lock_guard<std::mutex> guard(cache_lock());
    const std::string path = cache_file_path(url, body);
    if (!written_today(path)) return false;
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    // The size is tested before reading, so a huge file is not loaded, and again afterwards
    // because it may have grown meanwhile. The limit is 10485760 bytes; a file of exactly that
    // size still passes.
    if (ec || size > MAX_CACHE_FILE_BYTES) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad() || bytes.size() > MAX_CACHE_FILE_BYTES) return false;
    out = std::move(bytes);
    return true;
  } catch (...) {
    return false;
  }
}

bool VestoHttpFileLoader::write_cache(const std::string& reply, const std::string& url,
                                      const std::string& body) {
  try {
    std::lock_guard<std::mutex> guard(cache_lock());
    const std::string folder = cache_folder();
    if (!make_cache_folder(folder)) return false;
    const std::string path = cache_file_path(url, body);
    // The reply goes to a temporary file in the same folder and is then renamed, so a reader, even
    // in another process, does not meet a half-written cache file.
    std::string temp = folder + "/.tmp-XXXXXX";
    const int fd = mkstemp(temp.data());  // mode 0600
    if (fd < 0) return false;
    const bool complete = write_all(fd, reply.data(), reply.size());
    const bool closed = ::close(fd) == 0;
    if (!complete || !closed || std::rename(temp.c_str(), path.c_str()) != 0) {
      ::unlink(temp.c_str());
      // The older reply goes too: if the new one could not be stored, the previous one must not go
      // on answering requests.
      std::remove(path.c_str());
      return false;
    }
    return true;
  } catch (...) {
    return false;
  }
}

bool VestoHttpFileLoader::remove_cache(const std::string& url, const std::string& body) {
  std::lock_guard<std::mutex> guard(cache_lock());
  std::error_code ec;
  return fs::remove(cache_file_path(url, body), ec);
}

void VestoHttpFileLoader::clear_cache() {
  std::lock_guard<std::mutex> guard(cache_lock());
  const std::string folder = cache_folder();
  if (!make_cache_folder(folder)) return;
  std::error_code ec;
  // ec steers the walk, while entry_ec belongs to one entry, so a file that cannot be removed does
  // not end the sweep. Subfolders are left in place.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code entry_ec;
    if (!it->is_directory(entry_ec)) fs::remove(it->path(), entry_ec);
  }
}

bool VestoHttpFileLoader::perform_with_retries(int timeout, unsigned retries) {
  if (url_.empty()) {
    end_request();
    return false;
  }
  // A timeout of 7 gives the first attempt 7000 ms both to connect and in total; 0 or less leaves
  // the object's own limits.
  const long first_ms = timeout > 0 ? timeout * 1000L : 0;
  // A count from a caller never makes the loop unbounded.
  const int attempts = static_cast<int>(std::min<unsigned>(retries, 100) + 1);
  return perform_attempts(attempts, first_ms > 0 ? first_ms : connect_timeout_ms_,
                          first_ms > 0 ? first_ms : timeout_ms_) == CURLE_OK;
}

std::string VestoHttpFileLoader::get_with_cache(const std::string& url, unsigned retries,
                                                int timeout, bool use_cache) {
  if (url.empty()) {
    end_request();
    return {};
  }
  // Read before the request runs, because it decides whether the cache may take part at all.
  const std::string body = pending_body();
  // A POST may change something on the server: it always goes out, and its
  // reply is never kept for a later call.
  const bool cacheable = body.empty();
  std::string reply;
  if (use_cache && cacheable && read_cache(url, reply, body)) {
    // A cache hit sends nothing, yet the prepared request still has to be ended.
    end_request();
    return reply;
  }
  set_url(url);
  if (perform_with_retries(timeout, retries)) {
    // Copied out because the buffer is released below. A page with an error status is returned to
    // the caller too; it is merely not stored.
    reply = response_->str();
    const long status = response_code();
    // Only a complete answer is worth keeping; an error page is not.
    if (cacheable && !reply.empty() && status >= 200 && status <= 299) write_cache(reply, url);
  }
  response_->release();
  return reply;
}

std::string VestoHttpFileLoader::post_with_cache(const std::string& body, const std::string& url,
                                                 unsigned retries, int timeout, bool use_cache) {
  if (body.empty()) {
    end_request();
    return {};
  }
  set_request_body(body);
  return get_with_cache(url, retries, timeout, use_cache);
}

}  // namespace bo::utils
