#pragma once
// Every request of the upload screens to the two upload services leaves
// through these senders, synchronously on the calling thread (usually the
// UI thread):
// - first site: a command packet (<p><k/><s/><d/></p>, narrow XML) to a
//   target "upload_vs.<verb>" (the service reads every packet alike);
// - second site: wide JSON to "upload_pl.<verb>", every value a string.
// No sender reports a failure: a missing service leaves the reply empty.
// The parsers read the second-site service's task lists.
//
//   std::vector<VsAddUploadItem> videos = ...;
//   std::vector<UploadParamEntry> results;
//   if (!readAddReply(sendVesToAddUpload(videos), results)) warn();

#include <cstdint>

#include <boost/property_tree/ptree_fwd.hpp>
#include <string>
#include <utility>
#include <vector>

struct Command_Packet_Tree;

// The parameters of one first-site request: a group element below "d"
// holding one element per entry.
struct Command_Params {
  using Pairs = std::vector<std::pair<std::string, std::string>>;

  Command_Params(std::string name, std::string item_name, bool is_list)
      : name(std::move(name)), item_name(std::move(item_name)), is_list(is_list) {}

  std::string name;       // the group element ("videos", "taskid", "videoid")
  std::string item_name;  // element of each entry; empty means "item"
  // true: each entry's pairs become child elements (sorted by key); false:
  // each value becomes one entry element and the keys are not written.
  bool is_list;
  std::vector<Pairs> entries;
};

// One video of an add request (UTF-8 texts).
struct VsAddUploadItem {
  std::string album;
  std::string category;
  std::string copyright;
  std::string file;
  std::string name;
  std::string public_;
  std::string pwd;
  std::string share;       // not sent when empty
  std::string sync_pallo;  // not sent when empty
  std::string title;
  std::string tags;
  std::string description;
};

// A second-site upload that has finished (the fields the parser reads).
struct UploadedItemInfo {
  std::wstring item_id;
  int item_state = 0;
  std::wstring release_date;
  int item_duration = 0;
  std::wstring title;
  std::wstring item_url;
};

// A second-site upload task (the fields the parsers read).
struct UploadTaskInfo {
  int64_t id = 0;
  int state = 0;
  double progress = 0;
  int64_t left_time = 0;
  double speed = 0;
  int error_code = 0;
  std::wstring item_id;
  int ft_type = 0;
  std::wstring file_path;
  std::wstring file_uuid;
  std::wstring title;
  int64_t file_size = 0;
  std::wstring file_name;
  std::wstring info_title;
  std::wstring reason;   // why it failed or waits, in the service's words (may be empty)
  std::wstring waiting;  // not empty and not "0": the server cannot be reached, retrying
  int64_t retry_in = 0;  // seconds until the next try of a waiting task
  int wait_error = 0;    // the failure a waiting task met (an error code)
};

// --- packets ---

// The next packet's sequence number (the first packet of a process has 1).
uint32_t nextPacketSequence();
// Takes the next sequence number (for packets built elsewhere).
uint32_t takePacketSequence();
// A packet with method and the parameters (or, without them, "d" holding
// <a>a</a>), with the next sequence number.
std::string buildUploadXmlPacket(const std::string& method, const Command_Params* params);
void writeCommandParams(Command_Packet_Tree& packet, const Command_Params& params);

// --- first site ---

// One "upload.addupload" with the list "videos"; the service's reply packet.
std::string sendVesToAddUpload(const std::vector<VsAddUploadItem>& videos);
// A ready packet to "upload_vs.XXX"; the reply text (empty when none).
// reply_bytes: the reply buffer's size.
std::string sendUploadVsPacket(const std::string& packet, uint32_t reply_bytes = 1024);
// The same to a given "upload_vs." target.
std::string sendUploadVsPacketTo(const std::string& target, const std::string& packet,
                                 uint32_t reply_bytes = 1024);
// Start (true) or pause the tasks; nothing for an empty list.
void sendUploadVsPauseRestart(bool start, const std::vector<std::string>& ids);
// Removes the tasks; sent also for an empty list.
void sendUploadVsRemove(const std::vector<std::string>& ids);
// Deletes published videos; nothing for an empty list.
void sendVesToDeleteVideos(const std::vector<std::string>& ids);
std::string buildGetUploadListPacket();
void sendVesToDeleteVideo(const std::string& id);
void sendVesToRemoveUpload(const std::string& id);
// Pause (true) or start one task.
void sendVesToPauseOrStartUpload(const std::string& id, bool pause);
// Both through the command pool's thread.
void sendVesToGetUploadList();
void sendVesToGetFinishedList();

// --- second site ---

// A request to the second-site service; its reply text. reply_bytes is the
// size of the buffer in UTF-16 bytes (as many characters as half of it).
std::wstring sendUploadPlRequest(const std::string& target, const std::wstring& payload,
                                 uint32_t reply_bytes = 1024);
void sendUploadPlRefresh();
// The user type of the logged-in user ("user_pl.get_user_type"): 0 when
// the answer has none, -1 when the answer does not parse.
int queryUploadPlUserType();
// Puts a UTF-8 text as the value of a wide key; a failure leaves the tree
// as it was.
void wptree_put_text(const std::wstring& key, boost::property_tree::wptree& tree,
                     const std::string& text);
// {"taskids": [{"id": "<id>"}, ...], "all": "0"} for the given task ids.
std::wstring taskIdsPayload(const std::vector<uint64_t>& ids);
// Deletes tasks, or finished uploads (uploaded set); nothing for an empty list.
void sendPaLloDeleteTasks(const std::vector<uint64_t>& ids, bool uploaded);
// Starts (start set) or stops tasks; nothing for an empty list.
void sendUploadPlStartStop(const std::vector<uint64_t>& ids, bool start);

// Each replaces list; a text that does not parse, or has no "tasks", empties it.
void parseUploadedTasks(const std::wstring& text, std::vector<UploadedItemInfo>& list);
void parseUploadingTasks(const std::wstring& text, std::vector<UploadTaskInfo>& list);
void parseNewTasks(const std::wstring& text, std::vector<UploadTaskInfo>& list);

// --- first-site state codes ---

// A task status of the first-site service as a row state of the older panel.
int mapVesToUploadStatus(int status);
// A published video's state text as a number (11 normal, 12 in review, 13
// encoding, 16 failed or blocked, 10 anything else).
int videoStateFromText(const std::string& text);
