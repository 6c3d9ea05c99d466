#pragma once
// The first site's published videos, albums and recent tags per user, as
// the open API's video requests (videos.cpp) serve them. A user is named by
// an access token: "site1_access_token" ("sim-access-token") and any token a
// test adds to the store name themselves; a token a login issued names its
// account ("login:" and the account), so every token of one account finds
// the same videos. Videos committed through the upload routes join their
// user's videos. Tests fill and read the store directly; it is emptied by
// the simulator's reset.
//
// Values a test may set (Site_Sim::set_value):
//   site1_videos_error        an error code the video routes answer with
//                             (1002 busy, 1008/1009 login ended, ...)
//   site1_videos_error_times  how many requests get it ("-1", the default: all)
//   site1_videos_delay_ms     every video route waits this long first
//   site1_destroy_listing_delay_ms
//                             a destroyed video stays in by_me listings this
//                             long ("0", the default: gone at once)
//   site1_committed_state     the state a committed upload is listed with
//                             ("normal", the default; "fail" when the site
//                             could not transcode it, "blocked", ...)

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace sitesim {
class Site_Sim;
}

namespace sitesim::site1 {

struct Stored_Video {
  std::string id;
  std::string title;
  std::string state = "normal";  // normal, in_review, encoding, fail, blocked
  std::string tags;
  std::string description;
  std::string category = "Movies";
  std::string public_type = "all";
  std::string copyright_type = "original";
  std::string watch_password;
  std::string duration = "12.5";  // seconds
  std::string published = "2026-01-02 03:04:05";
  std::string big_thumbnail;  // an address; empty: none
  std::string thumbnail_seq;
  // Destroyed, still listed until the listing delay has passed.
  bool destroyed = false;
  std::chrono::steady_clock::time_point destroyed_at;
};

struct Stored_Album {
  std::string id;
  std::string name;
};

struct Video_User {
  std::vector<Stored_Video> videos;
  std::vector<Stored_Album> albums;
  std::vector<std::string> tags;
};

class Video_Store {
 public:
  std::mutex lock;
  std::map<std::string, Video_User> by_token;
  // Every update.json that arrived, as (token, video id, decoded form pairs).
  std::vector<std::vector<std::pair<std::string, std::string>>> updates;

  void clear() {
    std::lock_guard<std::mutex> guard(lock);
    by_token.clear();
    updates.clear();
  }
  void put(const std::string& token, const Video_User& user) {
    std::lock_guard<std::mutex> guard(lock);
    by_token[token] = user;
  }
  // Marks the user's video destroyed (listings drop it after the listing
  // delay); false for an unknown, foreign or already destroyed id.
  bool destroy(const std::string& token, const std::string& id) {
    std::lock_guard<std::mutex> guard(lock);
    auto owner = by_token.find(token);
    if (owner == by_token.end()) return false;
    for (auto& v : owner->second.videos) {
      if (v.id != id || v.destroyed) continue;
      v.destroyed = true;
      v.destroyed_at = std::chrono::steady_clock::now();
      return true;
    }
    return false;
  }
  // A committed upload, newest first; once per video id.
  void add_committed(const std::string& user, const Stored_Video& video) {
    std::lock_guard<std::mutex> guard(lock);
    auto& videos = by_token[user].videos;
    for (const auto& v : videos) {
      if (v.id == video.id) return;
    }
    videos.insert(videos.begin(), video);
  }
  bool has(const std::string& token) {
    std::lock_guard<std::mutex> guard(lock);
    return by_token.count(token) != 0;
  }
  Video_User get(const std::string& token) {
    std::lock_guard<std::mutex> guard(lock);
    auto it = by_token.find(token);
    return it == by_token.end() ? Video_User() : it->second;
  }
};

inline Video_Store& video_store() {
  static Video_Store store;
  return store;
}

// The store's name of the user of an access token (above); empty for a
// token the site does not know (videos.cpp).
std::string video_user(Site_Sim& sim, const std::string& token);

}  // namespace sitesim::site1
