/*
 * Builds and sends the upload commands of both sites and reads the task lists they return.
 * First-site commands become numbered XML packets in narrow text, while second-site commands carry
 * JSON in wide text; both reach the service through host_send, which fills a reply buffer owned by
 * the caller. The two first-site list requests are handed to a pool instead of being sent here.
 * The parse functions turn list text into records, and the last two functions translate first-site
 * states into numbers.
 */
#include "services/gui/upload/upload_commands.h"

#include <atomic>
#include <charconv>
#include <cstring>
#include <map>

#include <boost/property_tree/ptree.hpp>

#include "common/io/memory_buffer.h"
#include "common/json/json_document.h"
#include "common/json/json_put.h"
#include "common/text/text_convert.h"
#include "common/xml/command_packet.h"
#include "common/xml/xml_node.h"
#include "services/gui/core/gui_service.h"
#include "services/gui/upload/upload_pools.h"

namespace {

// One counter for the whole process, atomic because packets may be built on several threads. The
// first packet gets 1.
std::atomic<uint32_t> g_sequence{1};

// The narrow text at the start of a reply buffer, up to its first NUL.
std::string narrowReply(const Memory_Buffer& reply) {
  // Answered before begin is read. Below, strnlen stops at the end of the buffer if the reply has
  // no NUL.
  if (reply.length() == 0) return std::string();
  return std::string(reply.begin, strnlen(reply.begin, reply.length()));
}

// host_send takes integers, so the buffer and both texts travel as addresses; the objects behind
// them have to live until the call returns.
std::string sendPacket(const std::string& target, const std::string& packet, uint32_t reply_bytes) {
  Memory_Buffer reply(nullptr, reply_bytes, 1);
  gui_service::host_send("service-find.mev-json", 0, reinterpret_cast<std::intptr_t>(&reply),
                         reinterpret_cast<std::intptr_t>(target.c_str()),
                         reinterpret_cast<std::intptr_t>(packet.c_str()));
  return narrowReply(reply);
}

// One entry with one pair per id. The group is not a list, so writeCommandParams drops the key:
// ids 7 and 8 become two "item" elements with the texts 7 and 8.
Command_Params idParams(const char* group, const char* key, const std::vector<std::string>& ids) {
  Command_Params params(group, "", false);
  for (const std::string& id : ids) params.entries.push_back({{key, id}});
  return params;
}

// method goes inside the packet, while target is the name the host uses to find the service
// command; the two have to fit each other. The reply is dropped, so the caller does not learn of a
// failure.
void sendIds(const char* method, const char* target, const char* group, const char* key,
             const std::vector<std::string>& ids) {
  const Command_Params params = idParams(group, key, ids);
  sendPacket(target, buildUploadXmlPacket(method, &params), 1024);
}

// The "videos" group is sent without entries.
std::string listPacket(const char* method) {
  const Command_Params params("videos", "", true);
  return buildUploadXmlPacket(method, &params);
}

// from_chars ignores the locale, so "0.5" reads the same everywhere. It stops at the first
// character that does not fit, so "12.5%" gives 12.5; a text that does not start with a number
// gives 0.
double itemDouble(const bo::common::Json_Document& d, const wchar_t* key) {
  const std::string text = bo::common::to_utf8_string(d.item_string(key));
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() ? value : 0;
}

// Calls read for every element of "tasks"; false when there is none.
template <typename Read>
bool forEachTask(const std::wstring& text, Read read) {
  // select stands on the first element, so read runs once before next is asked. The same document
  // is passed each time, and read has to copy what it needs before the next step.
  bo::common::Json_Document d;
  if (!d.parse(text) || !d.select(L"tasks")) return false;
  do {
    read(d);
  } while (d.next());
  return true;
}

}  // namespace

// --- packets ---

uint32_t nextPacketSequence() { return g_sequence.load(); }

// Uses up the number, while nextPacketSequence only looks at it; another thread may take the
// number in between.
uint32_t takePacketSequence() { return g_sequence.fetch_add(1); }

// The "d" element is made on first use and kept in packet.d, so several groups written to one
// packet share it. A list writes one element per entry with a child for each key; otherwise each
// value becomes an element of its own. A packet without a root is left alone.
void writeCommandParams(Command_Packet_Tree& packet, const Command_Params& params) {
  if (!packet.root) return;
  if (!packet.d) packet.d = packet.root->add_child("d");
  TARN::XML_Node* group = packet.d->add_child(params.name);
  const std::string item = params.item_name.empty() ? "item" : params.item_name;
  for (const Command_Params::Pairs& entry : params.entries) {
    if (!params.is_list) {
      // The key is not written here, only the value.
      for (const auto& [key, value] : entry) group->make_child(item, value, false);
      continue;
    }
    // Sorted by key; a key given twice keeps its first value.
    std::map<std::string, std::string> sorted;
    for (const auto& [key, value] : entry) sorted.emplace(key, value);
    TARN::XML_Node* element = group->add_child(item);
    for (const auto& [key, value] : sorted) element->make_child(key, value, false);
  }
}

// Each call takes a new sequence number, even if the packet is never sent. Without params the
// packet still carries one parameter, "a" with the value "a".
std::string buildUploadXmlPacket(const std::string& method, const Command_Params* params) {
  const uint32_t k = g_sequence.fetch_add(1);
  Command_Packet_Tree packet = Command_Packet::build(std::to_string(k), method);
  if (params) {
    writeCommandParams(packet, *params);
  } else {
    Command_Packet::add_param("a", "a", packet);
  }
  return Command_Packet::to_text(packet);
}

// --- first site ---

std::string sendUploadVsPacket(const std::string& packet, uint32_t reply_bytes) {
  return sendPacket("upload_vs.XXX", packet, reply_bytes);
}

std::string sendUploadVsPacketTo(const std::string& target, const std::string& packet,
                                 uint32_t reply_bytes) {
  return sendPacket(target, packet, reply_bytes);
}

// Empty share and sync_pallo fields are left out, while the other fields are written even when
// empty. The order of the pairs has no effect, because writeCommandParams sorts each list entry by
// key.
std::string sendVesToAddUpload(const std::vector<VsAddUploadItem>& videos) {
  Command_Params params("videos", "", true);
  for (const VsAddUploadItem& v : videos) {
    Command_Params::Pairs pairs = {
        {"album", v.album}, {"category", v.category}, {"copyright", v.copyright},
        {"file", v.file},   {"name", v.name},         {"public", v.public_},
        {"pwd", v.pwd}};
    if (!v.share.empty()) pairs.emplace_back("share", v.share);
    if (!v.sync_pallo.empty()) pairs.emplace_back("sync_pallo", v.sync_pallo);
    pairs.emplace_back("title", v.title);
    pairs.emplace_back("tags", v.tags);
    pairs.emplace_back("description", v.description);
    params.entries.push_back(std::move(pairs));
  }
  return sendUploadVsPacket(buildUploadXmlPacket("upload.addupload", &params));
}

// An empty selection sends nothing.
void sendUploadVsPauseRestart(bool start, const std::vector<std::string>& ids) {
  if (ids.empty()) return;
  sendIds(start ? "upload.startupload" : "upload.pauseupload",
          start ? "upload_vs.restart" : "upload_vs.pause", "taskid", "taskid", ids);
}

// Uses the same target as sendVesToDeleteVideos; the method and the group name, "taskid" or
// "videoid", tell a removed task from a deleted video.
void sendUploadVsRemove(const std::vector<std::string>& ids) {
  sendIds("upload.removeupload", "upload_vs.delete", "taskid", "taskid", ids);
}

void sendVesToDeleteVideos(const std::vector<std::string>& ids) {
  if (ids.empty()) return;
  sendIds("upload.delete", "upload_vs.delete", "videoid", "vid", ids);
}

std::string buildGetUploadListPacket() { return listPacket("upload.getuploadlist"); }

void sendVesToDeleteVideo(const std::string& id) {
  sendIds("upload.delete", "upload_vs.delete", "videoid", "vid", {id});
}

void sendVesToRemoveUpload(const std::string& id) {
  sendIds("upload.removeupload", "upload_vs.delete", "taskid", "taskid", {id});
}

// The flag has the opposite sense of the one in sendUploadVsPauseRestart: true pauses here and
// starts there.
void sendVesToPauseOrStartUpload(const std::string& id, bool pause) {
  sendIds(pause ? "upload.pauseupload" : "upload.startupload",
          pause ? "upload_vs.pause" : "upload_vs.restart", "taskid", "taskid", {id});
}

// The pool does the sending and nothing is returned here. The packet is built now, so its sequence
// number is taken at the call and not when the pool sends it.
void sendVesToGetUploadList() {
  asyncDownloadThumbnailPool().sendUploadVsCmd(buildGetUploadListPacket(), true);
}

void sendVesToGetFinishedList() {
  asyncDownloadThumbnailPool().sendUploadVsCmd(listPacket("upload.finisheduploadlist"), true);
}

// --- second site ---

std::wstring sendUploadPlRequest(const std::string& target, const std::wstring& payload,
                                 uint32_t reply_bytes) {
  // As many wide characters as the UTF-16 buffer the service expects.
  Memory_Buffer reply(nullptr, reply_bytes / 2 * sizeof(wchar_t), 1);
  // With reply_bytes 1024 the buffer above holds 512 wide characters, which is 2048 bytes where
  // wchar_t has four bytes. The target stays narrow text while the payload is wide.
  gui_service::host_send("service-find.mev-json", 0, reinterpret_cast<std::intptr_t>(&reply),
                         reinterpret_cast<std::intptr_t>(target.c_str()),
                         reinterpret_cast<std::intptr_t>(payload.c_str()));
  return gui_service::reply_text(reply);
}

void sendUploadPlRefresh() {
  // The second site's service reads every payload as wide text.
  const std::wstring empty;
  Memory_Buffer reply(nullptr, 1024, 1);
  // The payload is a real empty wide string: a narrow "" has a single zero byte, too short for a
  // reader of wide characters.
  gui_service::host_send("service-find.mev-json", 0, reinterpret_cast<std::intptr_t>(&reply),
                         reinterpret_cast<std::intptr_t>("upload_pl.refresh"),
                         reinterpret_cast<std::intptr_t>(empty.c_str()));
}

// -1 stands for a reply that could not be read.
int queryUploadPlUserType() {
  const std::wstring reply = sendUploadPlRequest("user_pl.get_user_type", L"", 1024);
  bo::common::Json_Document d;
  if (!d.parse(reply)) return -1;
  return bo::common::json_node_get_int(L"user_type", d);
}

// put replaces the value of an existing key and reads a dot in the key as a path, so "a.b" sets b
// below a. Text that cannot be converted is skipped without a report.
void wptree_put_text(const std::wstring& key, boost::property_tree::wptree& tree,
                     const std::string& text) {
  try {
    tree.put(key, bo::common::to_wide(text));
  } catch (const std::exception&) {
    // Nothing to put: the tree stays as it was.
  }
}

// Ids 5 and 9 give "taskids" with two unnamed elements, whose "id" is 5 and 9, and "all" set to 0.
// The empty key makes each element an array entry.
std::wstring taskIdsPayload(const std::vector<uint64_t>& ids) {
  boost::property_tree::wptree root;
  boost::property_tree::wptree list;
  for (const uint64_t id : ids) {
    boost::property_tree::wptree element;
    element.put(L"id", std::to_wstring(id));
    list.push_back({L"", element});
  }
  root.add_child(L"taskids", list);
  wptree_put_text(L"all", root, "0");
  return bo::common::json_to_wstring(root);
}

// Finished and unfinished tasks are deleted through different targets, so one call must not mix
// them.
void sendPaLloDeleteTasks(const std::vector<uint64_t>& ids, bool uploaded) {
  if (ids.empty()) return;
  sendUploadPlRequest(uploaded ? "upload_pl.delete_uploaded" : "upload_pl.delete",
                      taskIdsPayload(ids));
}

void sendUploadPlStartStop(const std::vector<uint64_t>& ids, bool start) {
  if (ids.empty()) return;
  sendUploadPlRequest(start ? "upload_pl.start" : "upload_pl.stop", taskIdsPayload(ids));
}

// Records are collected in a local list and moved over at the end, so the old content is replaced,
// never extended. A text that cannot be parsed or has no "tasks" leaves the list empty, which
// looks the same as no tasks.
void parseUploadedTasks(const std::wstring& text, std::vector<UploadedItemInfo>& list) {
  std::vector<UploadedItemInfo> read;
  forEachTask(text, [&](const bo::common::Json_Document& d) {
    UploadedItemInfo r;
    r.item_id = d.item_string(L"item_id");
    r.item_state = d.item_int(L"item_state");
    r.release_date = d.item_string(L"release_date");
    r.item_duration = d.item_int(L"item_duration");
    r.title = d.item_string(L"title");
    r.item_url = d.item_string(L"item_url");
    read.push_back(std::move(r));
  });
  list = std::move(read);
}

void parseUploadingTasks(const std::wstring& text, std::vector<UploadTaskInfo>& list) {
  std::vector<UploadTaskInfo> read;
  forEachTask(text, [&](const bo::common::Json_Document& d) {
    UploadTaskInfo r;
    r.id = d.item_int64(L"id");
    r.state = d.item_int(L"state");
    // progress and speed can have fractions, so they are read as text and converted; 0 stands for
    // a missing or unreadable number.
    r.progress = itemDouble(d, L"progress");
    r.left_time = d.item_int64(L"left_time");
    r.speed = itemDouble(d, L"speed");
    r.error_code = d.item_int(L"error_code");
    r.item_id = d.item_string(L"item_id");
    r.ft_type = d.item_int(L"ft_type");
    r.file_path = d.item_string(L"file_path");
    r.file_uuid = d.item_string(L"file_uuid");
    r.title = d.item_string(L"title");
    r.reason = d.item_string(L"reason");
    r.waiting = d.item_string(L"waiting");
    r.retry_in = d.item_int64(L"retry_in");
    r.wait_error = d.item_int(L"wait_error");
    read.push_back(std::move(r));
  });
  list = std::move(read);
}

// Fills the same record as parseUploadingTasks but reads fewer fields, so progress, speed and the
// others not named here keep their defaults.
void parseNewTasks(const std::wstring& text, std::vector<UploadTaskInfo>& list) {
  std::vector<UploadTaskInfo> read;
  forEachTask(text, [&](const bo::common::Json_Document& d) {
    UploadTaskInfo r;
    r.id = d.item_int64(L"id");
    r.state = d.item_int(L"state");
    r.file_size = d.item_int64(L"file_size");
    r.file_name = d.item_string(L"file_name");
    r.info_title = d.item_string(L"info_title");
    r.file_uuid = d.item_string(L"file_uuid");
    read.push_back(std::move(r));
  });
  list = std::move(read);
}

// --- first-site state codes ---

int mapVesToUploadStatus(int status) {
  // Input and result are separate numberings: 9 becomes 11, while 11 becomes 3. Several codes fold
  // into one, such as 5, 6, 8 and 10 into 4, so the result cannot be turned back. An unknown code
  // gives 10.
  switch (status) {
    case 2:
    case 3:
    case 4:
    case 99: return 1;
    case 5:
    case 6:
    case 8:
    case 10: return 4;
    case 7: return 0;
    case 9: return 11;
    case 11: return 3;
    default: return 10;
  }
}

// The words are compared exactly, letter case included. An unknown or empty text gives 10, the
// same fallback as in mapVesToUploadStatus.
int videoStateFromText(const std::string& text) {
  if (text == "normal") return 11;
  if (text == "encoding") return 13;
  if (text == "in_review") return 12;
  if (text == "fail" || text == "blocked") return 16;
  return 10;
}
