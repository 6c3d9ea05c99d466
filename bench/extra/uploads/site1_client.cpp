/*
 * Uploads one file over HTTP with libcurl, as a plain client to measure against. A create call at
 * the API yields a token and a gateway address, and the gateway is then told of the file. Several
 * threads, each with its own connection, send the slices the gateway assigns until it says the
 * upload is finished. A check and a commit close the upload, in that order, because the commit
 * needs an address from the check's answer. The threads share the file descriptor and two flags,
 * finished and failed; either flag stops them all.
 */
#include "bench/extra/uploads/site1_client.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace upload_bench {
namespace {

struct Curl_Deleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using Curl = std::unique_ptr<CURL, Curl_Deleter>;

struct Slist_Deleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, Slist_Deleter>;

// curl takes any return value other than the number of bytes it handed over as a write error and
// aborts the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// Makes text fit for a form body or a query string. A failed escape gives empty text, and curl's
// buffer must go back through curl_free.
std::string escape(CURL* c, const std::string& text) {
  char* e = curl_easy_escape(c, text.c_str(), static_cast<int>(text.size()));
  std::string out = e ? e : "";
  curl_free(e);
  return out;
}

// A member of a flat JSON object, as text (a string without its quotes);
// empty when it is missing.
std::string member(const std::string& json, const std::string& name) {
  const std::string key = "\"" + name + "\":";
  // A plain text search, not a parser: the first match wins, and there must be no space between
  // the name's closing quote and the colon.
  auto at = json.find(key);
  if (at == std::string::npos) return {};
  at += key.size();
  while (at < json.size() && json[at] == ' ') ++at;
  if (at < json.size() && json[at] == '"') {
    // The string ends at the next quote, so escaped quotes inside a value are not supported.
    // Without a closing quote the member counts as missing.
    const auto end = json.find('"', at + 1);
    return end == std::string::npos ? std::string() : json.substr(at + 1, end - at - 1);
  }
  // A bare number or word runs to the next comma or brace: from {"offset": 524288,"length":1024}
  // the offset comes out as "524288".
  const auto end = json.find_first_of(",}", at);
  return json.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// One request on the handle (kept alive between requests); the answer's
// body, or empty text when it failed.
std::string request(CURL* c, const Site1_Client_Setup& setup, const std::string& url,
                    const char* body, std::size_t length, bool post) {
  std::string answer;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // Matches every host, so proxy settings in the environment cannot put another hop into the
  // measured path.
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer);
  if (!setup.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, setup.ca_file.c_str());
  // The gateway's requests go on kept-alive connections, as the plug-in's.
  Slist headers(curl_slist_append(nullptr, "Connection: keep-alive"));
  // An empty value removes the header. Otherwise curl may announce a large body with "Expect:
  // 100-continue" and pause for the answer before sending it.
  curl_slist_append(headers.get(), "Expect:");
  curl_slist_append(headers.get(), "Content-Type: application/x-www-form-urlencoded");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  if (post) {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // curl keeps only the pointer, so the body must live until the transfer is done. The length is
    // given explicitly because slice data may contain zero bytes.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body);
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(length));
  } else {
    // Options stay on the handle between requests, so a GET after a POST has to switch the method
    // back.
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  }
  const CURLcode rc = curl_easy_perform(c);
  // The header list is freed on return, and the handle outlives it, so it must not keep the
  // pointer.
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
  // An HTTP error status still counts as CURLE_OK here, so callers have to judge by the body. A
  // successful answer without a body looks the same as a failure.
  return rc == CURLE_OK ? answer : std::string();
}

std::string post(CURL* c, const Site1_Client_Setup& setup, const std::string& url,
                 const std::string& body) {
  return request(c, setup, url, body.data(), body.size(), true);
}

// Sends the slices of one upload over several connections at once. It keeps a reference to the
// setup and borrows the descriptor, so both must outlive run(), which joins its threads before it
// returns.
class Slice_Connections {
 public:
  Slice_Connections(const Site1_Client_Setup& setup, const std::string& gateway,
                    const std::string& token, int fd)
      : setup_(setup), gateway_(gateway), token_(token), fd_(fd) {}

  // Every connection's loop; true when the gateway said finished.
  bool run() {
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < setup_.connections; ++i) threads.emplace_back([this] { loop(); });
    for (auto& t : threads) t.join();
    // Both flags are needed: one connection may have failed while another was told the upload is
    // finished. With no connections at all neither is set, and the result is false.
    return finished_ && !failed_;
  }

 private:
  void loop() {
    // A curl handle must not be used by two threads at once, so each loop has its own, and with it
    // its own connection.
    Curl c(curl_easy_init());
    char* escaped = curl_easy_escape(c.get(), token_.c_str(), static_cast<int>(token_.size()));
    const std::string token = escaped ? escaped : "";
    curl_free(escaped);
    // Only the first slice is asked for this way. After that, the answer to each uploaded slice is
    // read as the next assignment, which saves a round trip per slice.
    std::string answer = request(
        c.get(), setup_, gateway_ + "/gupload/new_slice?upload_token=" + token, nullptr, 0, false);
    std::vector<char> slice;
    while (!finished_ && !failed_) {
      if (answer.empty()) {
        // The other loops see the flag at their next pass and stop as well.
        failed_ = true;
        break;
      }
      if (member(answer, "finished") == "true") {
        see_finished();
        break;
      }
      const std::string length_text = member(answer, "length");
      if (length_text.empty()) {
        // No slice free now: the others hold the last ones.
        std::unique_lock<std::mutex> lock(lock_);
        // Waits up to a second and then asks again, unless another connection hears that the
        // upload is finished first.
        finished_changed_.wait_for(lock, std::chrono::seconds(1),
                                   [this] { return finished_.load(); });
        if (finished_) break;
        // Released before the request, so that another thread can enter see_finished while this
        // one is on the network.
        lock.unlock();
        answer = request(c.get(), setup_, gateway_ + "/gupload/new_slice?upload_token=" + token,
                         nullptr, 0, false);
        continue;
      }
      const uint64_t offset = std::strtoull(member(answer, "offset").c_str(), nullptr, 10);
      const uint32_t length = static_cast<uint32_t>(std::strtoul(length_text.c_str(), nullptr, 10));
      const std::string id = member(answer, "slice_task_id");
      slice.resize(length);
      // pread takes its own offset and leaves the file position alone, which lets all threads
      // share one descriptor. A short read fails the whole upload.
      if (::pread(fd_, slice.data(), length, static_cast<off_t>(offset)) !=
          static_cast<ssize_t>(length)) {
        failed_ = true;
        break;
      }
      char crc[16];
      // Eight hex digits with leading zeros, so a checksum of 0x1a2b is sent as "00001a2b". The
      // mask keeps the value to 32 bits where unsigned long is wider.
      std::snprintf(
          crc, sizeof crc, "%08lx",
          ::crc32(::crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(slice.data()), length) &
              0xffffffffUL);
      answer = request(c.get(), setup_,
                       gateway_ + "/gupload/upload_slice?upload_token=" + token +
                           "&slice_task_id=" + id + "&offset=" + std::to_string(offset) +
                           "&length=" + std::to_string(length) + "&crc=" + crc,
                       slice.data(), length, true);
    }
  }

  void see_finished() {
    // The flag changes under the lock so that a waiter cannot test it, miss the notification and
    // then sleep out its full second.
    std::lock_guard<std::mutex> guard(lock_);
    finished_ = true;
    finished_changed_.notify_all();
  }

  const Site1_Client_Setup& setup_;
  std::string gateway_;
  std::string token_;
  int fd_;
  std::atomic<bool> finished_{false};
  std::atomic<bool> failed_{false};
  std::mutex lock_;
  std::condition_variable finished_changed_;
};

}  // namespace

// Returns true only when the commit's answer names a video. The caller supplies the file's MD5, so
// hashing is not part of this call; a missing file makes file_size throw.
bool site1_client_upload(const Site1_Client_Setup& setup, const std::string& file,
                         const std::string& md5) {
  Curl c(curl_easy_init());
  if (!c) return false;
  const std::string size = std::to_string(std::filesystem::file_size(file));
  const std::string created =
      post(c.get(), setup, setup.api_base + "/v2/uploads/create.json",
           "access_token=" + escape(c.get(), setup.access_token) +
               "&client_id=" + escape(c.get(), setup.client_id) +
               "&title=bench&tags=eBo&public_type=all&copyright_type=original&description=d" +
               "&file_md5=" + md5 + "&file_name=" + escape(c.get(), file) + "&file_size=" + size);
  const std::string token = member(created, "upload_token");
  const std::string server = member(created, "upload_server_uri");
  // Covers a failed create request too, since its empty answer yields no members.
  if (token.empty() || server.empty()) return false;
  const std::string gateway = "http://" + server + ":" + std::to_string(setup.gateway_port);
  const std::string ext = std::filesystem::path(file).extension().string();
  // "bench.bin" is sent as ext "bin". A name without an extension is passed as it is, because
  // substr(1) on empty text would throw. Any answer with a body counts as accepted here.
  if (post(c.get(), setup, gateway + "/gupload/create_file",
           "upload_token=" + escape(c.get(), token) + "&file_size=" + size +
               "&ext=" + escape(c.get(), ext.empty() ? ext : ext.substr(1)) + "&slice_length=512")
          .empty()) {
    return false;
  }
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // By the time run() returns its threads have ended, so the descriptor can be closed right after
  // it.
  const bool sent = Slice_Connections(setup, gateway, token, fd).run();
  ::close(fd);
  if (!sent) return false;
  const std::string checked =
      request(c.get(), setup, gateway + "/gupload/check?upload_token=" + escape(c.get(), token),
              nullptr, 0, false);
  // The connections' own verdict is not enough: the gateway must confirm that the upload is
  // complete before it is committed.
  if (member(checked, "finished") != "true") return false;
  const std::string committed =
      post(c.get(), setup, setup.api_base + "/v2/uploads/commit.json",
           "access_token=" + escape(c.get(), setup.access_token) + "&client_id=" +
               escape(c.get(), setup.client_id) + "&upload_token=" + escape(c.get(), token) +
               "&upload_server_ip=" + escape(c.get(), member(checked, "upload_server_ip")));
  return !member(committed, "video_id").empty();
}

}  // namespace upload_bench
