#pragma once
// What the first site's simulator knows about uploads: the open API's
// create step makes a record (token, video id, digest, size), the upload
// gateway fills its slices, commit checks the assembled file. Shared by the
// routes of uploads.cpp and gupload.cpp; tests read it to see what arrived.
//
// Values a test may set (Site_Sim::set_value):
//   site1_access_token    the valid access token ("sim-access-token")
//   site1_client_id       the expected client id ("9c41f07e6a5d1b32")
//   site1_client_secret   the expected upload client secret
//   site1_max_file_size   the spec's largest file ("4294967296")
//   site1_spec_error      "1": the spec request answers an error
//   site1_create_error    a site error code the create request answers with
//   site1_instant_field   "omit": the create answer has no instant_upload_ok
//   site1_upload_server_uri the upload server the create answer names ("127.0.0.1")
//   site1_known_md5       a digest the site already has (instant upload)
//   site1_slice_bytes     the gateway's slice size (524288)
//   site1_gupload_discard "1": slices are checked but neither stored nor journaled
//   site1_check_unfinished "1": the gateway's check never says finished
//   site1_gupload_hold    "1": the gateway has no slice to hand out, ever
//   site1_gupload_read_bps bytes per second the gateway takes from each new
//                         connection, as behind a slow line ("0": no limit)

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace sitesim::site1 {

struct Upload_Record {
  std::string token;
  std::string video_id;
  std::string md5;  // upper-case, as the create request sent it
  uint64_t size = 0;
  std::string file_name;
  std::string title;
  std::string tags;
  std::string description;
  bool instant = false;
  bool file_created = false;  // the gateway's create_file came
  uint64_t slice_bytes = 0;
  // Per slice: 0 free, 1 handed to a connection, 2 received.
  std::vector<int> slice_state;
  std::vector<int> receive_count;
  std::map<uint64_t, std::set<std::size_t>> assigned;  // connection -> slices
  uint64_t received_bytes = 0;
  int duplicates = 0;      // slices received more than once
  int partial_bodies = 0;  // slice bodies cut off by a closed connection
  int crc_errors = 0;
  bool committed = false;
  bool cancelled = false;
  std::string assembled_path;  // empty when slices are discarded
  std::chrono::steady_clock::time_point created_at{};
  std::chrono::steady_clock::time_point file_created_at{};
  std::chrono::steady_clock::time_point committed_at{};

  bool complete() const {
    for (int s : slice_state) {
      if (s != 2) return false;
    }
    return file_created || instant;
  }
};

class Upload_Store {
 public:
  std::mutex lock;
  std::map<std::string, Upload_Record> by_token;
  std::set<std::string> known_md5;              // digests of committed uploads
  std::map<std::string, std::string> migrated;  // tokens made by gentoken -> file id
  uint64_t next_id = 1;
  std::atomic<int> cancels{0};

  void clear() {
    std::lock_guard<std::mutex> guard(lock);
    by_token.clear();
    known_md5.clear();
    migrated.clear();
    cancels = 0;
  }

  // A copy of the record of token (empty token when there is none).
  Upload_Record find(const std::string& token) {
    std::lock_guard<std::mutex> guard(lock);
    auto it = by_token.find(token);
    return it == by_token.end() ? Upload_Record() : it->second;
  }
  // A copy of the record of the upload named by its video id.
  Upload_Record find_video(const std::string& video_id) {
    std::lock_guard<std::mutex> guard(lock);
    for (const auto& [token, r] : by_token) {
      if (r.video_id == video_id) return r;
    }
    return Upload_Record();
  }
  std::vector<Upload_Record> all() {
    std::lock_guard<std::mutex> guard(lock);
    std::vector<Upload_Record> out;
    for (const auto& [token, r] : by_token) out.push_back(r);
    return out;
  }
};

inline Upload_Store& upload_store() {
  static Upload_Store store;
  return store;
}

// A 148-character upload token, different for every n.
std::string make_upload_token(uint64_t n);
// The upper-case MD5 of a file and its size; empty when it cannot be read.
std::string file_md5_upper(const std::string& path, uint64_t* size);

}  // namespace sitesim::site1
