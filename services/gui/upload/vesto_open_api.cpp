/*
 * Builds open-API requests, sends them and turns the JSON replies into result records. Most
 * request methods follow one path: compose the URL or form body, run get() or post(), which fill
 * the record's header, call the matching reader only if the code is 0, log a non-zero code, then
 * hand a copy of the record to the callback. videosStateBatch goes its own way, with another
 * caller and a plain list instead of a record. The JSON helpers throw on a wrong type, and the
 * readers turn that into code -3, so no such exception reaches the request methods.
 */
#include "services/gui/upload/vesto_open_api.h"

#include <charconv>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>

#include <json/json.h>

#include "common/config/settings_catalogue.h"
#include "common/json/json_document.h"
#include "common/json/json_reader.h"
#include "common/log/log_manager.h"
#include "common/text/text_convert.h"
#include "common/webapi/url_escape.h"
#include "common/webapi/vesto_open_api_caller.h"
#include "common/webapi/vesto_v2api_caller.h"

namespace ARO {
namespace {

// A value as it goes into a query or a form body.
std::string enc(const std::string& value) { return bo::utils::url_escape(value, false); }

// Each request appends a path starting with "/v2/", so the setting has to come without a trailing
// slash; with one, the URL would contain "//v2/".
std::string apiBase() { return bo::config::setting(bo::config::settings::site1_api_base); }

// A field read as text: a string as it is, a number in jsoncpp's decimal
// form, a boolean as "true"/"false", missing or null as empty. An object or
// an array throws (the caller's record gets -3).
std::string text(const Json::Value& object, const char* key) {
  // A null parent counts as an object without fields, so a null array element reads as a record of
  // empty texts. Any other non-object, such as a string or a number, is a type error.
  if (!object.isObject()) {
    if (object.isNull()) return std::string();
    throw Json::LogicError("not an object");
  }
  const Json::Value& v = object[key];
  if (v.isNull()) return std::string();
  return v.asString();
}

// The elements of an array field; a missing or null field has none.
const Json::Value& list(const Json::Value& object, const char* key) {
  // Static because the function returns a reference: the empty array has to outlive the call. In
  // the other case the reference points into the caller's document, which must stay alive and
  // unchanged while it is iterated.
  static const Json::Value none(Json::arrayValue);
  if (!object.isObject()) {
    if (object.isNull()) return none;
    throw Json::LogicError("not an object");
  }
  const Json::Value& v = object[key];
  if (v.isNull()) return none;
  if (!v.isArray()) throw Json::LogicError("not an array");
  return v;
}

// Null elements become empty texts instead of being dropped, so positions match the reply: ["a",
// null, "b"] gives "a", "", "b". An element that is an object or an array throws.
std::vector<std::string> texts(const Json::Value& object, const char* key) {
  std::vector<std::string> out;
  for (const Json::Value& e : list(object, key)) out.push_back(e.isNull() ? "" : e.asString());
  return out;
}

// An object field that is present and not null.
const Json::Value* member(const Json::Value& object, const char* key) {
  // Unlike text() and list(), this does not throw on a non-object parent. It does not check the
  // type of the field it finds either: for "user": "abc" it returns the string, and the text()
  // call on it then throws.
  if (!object.isObject()) return nullptr;
  const Json::Value& v = object[key];
  return v.isNull() ? nullptr : &v;
}

// False (code -1) when the reply is not JSON.
bool parseReply(const std::string& reply, Json::Value& root, oa_header& header) {
  // Lenient reading is asked for here, so a text that strict reading would refuse may still be
  // accepted. When the result is false, root must not be used.
  bo::common::Json_Read_Options lenient;
  lenient.strict = false;
  std::string error;
  if (bo::common::read_json_value(reply, root, &error, lenient)) return true;
  bo_log(bo::common::LM_WARNING, "VestoOpenApi::parseReply: the reply is %s\n", error.c_str());
  header.code = -1;
  header.type = "Json";
  header.description = "JsonParseFailed";
  return false;
}

// Changes only the code; type and description keep what the exchange left there. Callers have to
// judge the record by its code, not by an empty description.
void markUnreadable(oa_header& header, const char* what) {
  header.code = -3;
  bo_log(bo::common::LM_WARNING, "VestoOpenApi::%s: a reply field has the wrong type\n", what);
}

// Fills one video and catches its own type errors, so a bad video marks only its own record. The
// first bad field ends the reading: what was read before it stays, what comes after it stays
// empty. If "state" is an object, for example, id to category are filled, state and everything
// below are not, and the code is -3.
void readVideo(const Json::Value& v, oa_videos_show& r) {
  try {
    r.id = text(v, "id");
    r.title = text(v, "title");
    r.link = text(v, "link");
    r.thumbnail = text(v, "thumbnail");
    r.bigThumbnail = text(v, "bigThumbnail");
    r.duration = text(v, "duration");
    r.category = text(v, "category");
    r.state = text(v, "state");
    r.created = text(v, "created");
    r.published = text(v, "published");
    r.description = text(v, "description");
    r.player = text(v, "player");
    r.public_type = text(v, "public_type");
    r.copyright_type = text(v, "copyright_type");
    r.tags = text(v, "tags");
    r.view_count = text(v, "view_count");
    r.favorite_count = text(v, "favorite_count");
    r.comment_count = text(v, "comment_count");
    r.up_count = text(v, "up_count");
    r.down_count = text(v, "down_count");
    r.reference_count = text(v, "reference_count");
    // Both lists sit one level down in the reply, under "dvd". Without that object they stay empty
    // and the code is unaffected.
    if (const Json::Value* dvd = member(v, "dvd")) {
      for (const Json::Value& a : list(*dvd, "audiolang"))
        r.audiolang.push_back({text(a, "id"), text(a, "url"), text(a, "lang")});
      for (const Json::Value& p : list(*dvd, "person"))
        r.persons.push_back(
            {text(p, "id"), text(p, "name"), text(p, "start"), text(p, "type"), text(p, "link")});
    }
    if (const Json::Value* user = member(v, "user")) {
      r.user_id = text(*user, "id");
      r.user_name = text(*user, "name");
      r.user_link = text(*user, "link");
    }
    if (const Json::Value* blocked = member(v, "blocked_reason")) {
      r.blocked_no = text(*blocked, "no");
      r.blocked_desc = text(*blocked, "desc");
    }
    if (const Json::Value* source = member(v, "source")) {
      r.source_id = text(*source, "id");
      r.source_name = text(*source, "name");
      r.source_link = text(*source, "link");
    }
    // These arrays are read last, so a wrong type in one of the nested objects above also leaves
    // all three empty.
    r.operation_limit = texts(v, "operation_limit");
    r.streamtypes = texts(v, "streamtypes");
    r.subcates = texts(v, "subcates");
  } catch (const std::exception&) {
    markUnreadable(r, "videosShow");
  }
}

// The std::any holds a copy of exactly the type passed here, so a callback must any_cast to that
// type: oa_videos_by_me for videosByMe, for example, not its base oa_header. Changes the callback
// makes do not reach the caller's record. The check is needed because calling an empty
// std::function throws.
template <typename Record>
void callBack(const Callback& callback, const Record& record) {
  if (!callback) return;
  std::any value = record;
  callback(value);
}

// "a,b" style request texts and ids stay readable in the log; tokens never
// reach it (only the path is logged).
void logRequest(const char* what, const std::string& url, const oa_header& header) {
  // Runs after the reader, so the code can be the reader's -1 or -3 as well as an error of the
  // exchange. Successful requests are not logged.
  if (header.code == 0) return;
  bo_log(bo::common::LM_WARNING, "VestoOpenApi::%s: %s answered %d %s\n", what,
         bo::webapi::url_for_log(url).c_str(), header.code, header.description.c_str());
}

}  // namespace

std::string VestoOpenApi::clientId() {
  return bo::config::setting(bo::config::settings::site1_client_id);
}

// A new caller is made for each exchange, so nothing set on one carries over to the next. All
// three header fields are overwritten, which gives a reused record a fresh header. The flag behind
// m_abort is used through a pointer and must outlive the exchange.
std::string VestoOpenApi::get(const std::string& url, oa_header& header, bool use_cache) {
  try {
    bo::utils::VestoOpenApiCaller caller;
    caller.set_cancel_flag(m_abort);
    Open_Api_Error error;
    std::string reply =
        caller.call_get(url, error, static_cast<unsigned>(m_retryCount), m_timeout, use_cache);
    header.code = error.code;
    header.type = error.type;
    header.description = error.description;
    return reply;
  } catch (const std::exception& e) {
    // An exception is reported as a transfer error, so the request method carries on as usual and
    // its callback still runs.
    header.code = 2;  // no transfer could be made (libcurl's "failed init")
    header.type = "CURL";
    header.description = "CURL_ERROR";
    return std::string();
  }
}

// Works as get() does, with the parameters in the body. The access token is thereby kept out of
// the URL that is passed on for logging.
std::string VestoOpenApi::post(const std::string& url, const std::string& body, oa_header& header) {
  try {
    bo::utils::VestoOpenApiCaller caller;
    caller.set_cancel_flag(m_abort);
    Open_Api_Error error;
    std::string reply =
        caller.call_post(url, body, error, static_cast<unsigned>(m_retryCount), m_timeout, false);
    header.code = error.code;
    header.type = error.type;
    header.description = error.description;
    return reply;
  } catch (const std::exception&) {
    header.code = 2;
    header.type = "CURL";
    header.description = "CURL_ERROR";
    return std::string();
  }
}

// --- readers ---

void VestoOpenApi::readVideosShow(const std::string& reply, oa_videos_show& result) {
  Json::Value root;
  if (!parseReply(reply, root, result)) return;
  // No try block is needed around this: readVideo catches type errors and marks the record itself.
  readVideo(root, result);
}

void VestoOpenApi::readVideosShowBatch(const std::string& reply, oa_videos_show_batch& result) {
  Json::Value root;
  if (!parseReply(reply, root, result)) return;
  try {
    result.total = text(root, "total");
    // A video that cannot be read is still added, with its own code -3, and the loop goes on. The
    // batch's code stays 0 in that case, so users of the list must check the code of each video.
    // Only a wrong "total" or "videos" marks the batch itself.
    for (const Json::Value& v : list(root, "videos")) {
      oa_videos_show video;
      readVideo(v, video);
      result.videos.push_back(std::move(video));
    }
  } catch (const std::exception&) {
    markUnreadable(result, "videosShowBatch");
  }
}

// An item joins the list only once all its fields are read. If the third of five albums has a bad
// field, the first two stay, the rest are missing and the code is -3. Items are appended without
// clearing the list, so pass a fresh record for each page, or the pages add up.
void VestoOpenApi::readPlaylistsByMe(const std::string& reply, oa_playlists_by_me& result) {
  Json::Value root;
  if (!parseReply(reply, root, result)) return;
  try {
    result.total = text(root, "total");
    result.page = text(root, "page");
    result.count = text(root, "count");
    for (const Json::Value& p : list(root, "playlists")) {
      oa_playlist_item item;
      item.id = text(p, "id");
      item.name = text(p, "name");
      item.link = text(p, "link");
      item.play_link = text(p, "play_link");
      item.thumbnail = text(p, "thumbnail");
      item.video_count = text(p, "video_count");
      item.view_count = text(p, "view_count");
      item.duration = text(p, "duration");
      item.published = text(p, "published");
      result.playlists.push_back(std::move(item));
    }
  } catch (const std::exception&) {
    markUnreadable(result, "playlistsByMe");
  }
}

// Keeps the same rule as readPlaylistsByMe: a bad field ends the whole list at that video, unlike
// readVideosShowBatch, which goes on with the next one.
void VestoOpenApi::readVideosByMe(const std::string& reply, oa_videos_by_me& result) {
  Json::Value root;
  if (!parseReply(reply, root, result)) return;
  try {
    result.total = text(root, "total");
    result.count = text(root, "count");
    result.page = text(root, "page");
    for (const Json::Value& v : list(root, "videos")) {
      oa_video_item item;
      item.id = text(v, "id");
      item.title = text(v, "title");
      item.link = text(v, "link");
      item.thumbnail = text(v, "thumbnail");
      item.duration = text(v, "duration");
      item.category = text(v, "category");
      item.state = text(v, "state");
      item.view_count = text(v, "view_count");
      item.favorite_count = text(v, "favorite_count");
      item.comment_count = text(v, "comment_count");
      item.up_count = text(v, "up_count");
      item.down_count = text(v, "down_count");
      item.published = text(v, "published");
      item.public_type = text(v, "public_type");
      item.operation_limit = texts(v, "operation_limit");
      item.streamtypes = texts(v, "streamtypes");
      result.videos.push_back(std::move(item));
    }
  } catch (const std::exception&) {
    markUnreadable(result, "videosByMe");
  }
}

void VestoOpenApi::readUploadsInfoTags(const std::string& reply, oa_uploads_info_tags& result) {
  Json::Value root;
  if (!parseReply(reply, root, result)) return;
  try {
    result.total = text(root, "total");
    // Each tag is an object in the reply, and only its "name" is kept. A tag without a name adds
    // an empty text.
    for (const Json::Value& t : list(root, "tags")) result.tags.push_back(text(t, "name"));
  } catch (const std::exception&) {
    markUnreadable(result, "uploadsInfoTags");
  }
}

// Takes the id apart from the header because the update and delete records share only the base
// oa_header; each declares its own id. A reply without an id leaves it empty and the code at 0.
void VestoOpenApi::readIdReply(const std::string& reply, oa_header& header, std::string& id) {
  Json::Value root;
  if (!parseReply(reply, root, header)) return;
  try {
    id = text(root, "id");
  } catch (const std::exception&) {
    markUnreadable(header, "readIdReply");
  }
}

// Works through a document cursor instead of Json::Value and has no header to report to. If the
// text cannot be parsed or "videos" cannot be selected, the list is left as it was, and the caller
// cannot tell this from a reply without videos.
void VestoOpenApi::readVideoStates(const std::string& reply, video_status_list& list) {
  bo::common::Json_Document d;
  if (!d.parse_narrow(reply) || !bo::common::json_select_narrow("videos", d)) return;
  auto item = [&d](const char* key) { return bo::common::json_get_string_narrow(key, d); };
  do {
    video_status s;
    s.id = item("id");
    s.state = item("state");
    s.link = item("link");
    s.published = item("published");
    s.bigThumbnail = item("bigThumbnail");
    // Seconds (a decimal number) to whole milliseconds.
    const std::string seconds = item("duration");
    // from_chars ignores the locale, so the point is the decimal separator everywhere. "61.5"
    // becomes 61500. Text after the number is ignored, so "61.5s" gives 61500 too. Empty text,
    // text that does not start with a number, and a number too large for a double set ec and give
    // 0.
    double value = 0;
    const auto [end, ec] = std::from_chars(seconds.data(), seconds.data() + seconds.size(), value);
    double ms = ec == std::errc() ? value * 1000 : 0;
    // Guards the cast below, since converting a double that does not fit into an int is undefined.
    // It also catches "inf" and "nan", which from_chars accepts. The limit is 2147483647 ms, a
    // little under 25 days: 2147484 seconds would be 2147484000 ms and becomes 0.
    if (!std::isfinite(ms) || ms >= static_cast<double>(std::numeric_limits<int>::max()) ||
        ms <= static_cast<double>(std::numeric_limits<int>::min()))
      ms = 0;
    // The cast cuts off the fraction: 0.0625 seconds is 62.5 ms and is stored as "62".
    s.duration = std::to_string(static_cast<int>(ms));
    list.push_back(std::move(s));
  } while (d.next());
}

// --- requests ---

void VestoOpenApi::videosShowBatch(const std::string& ids, oa_videos_show_batch& result,
                                   const Callback& callback, const std::string& ext) {
  std::string url = apiBase() + "/v2/videos/show_batch.json?client_id=" + enc(clientId()) +
                    "&video_ids=" + enc(ids);
  if (!ext.empty()) url += "&ext=" + enc(ext);
  const std::string reply = get(url, result, false);
  // The reader must not see the reply of a failed exchange: if that text is not JSON, it would
  // replace the real error code with -1. The other requests keep the same order.
  if (result.code == 0) readVideosShowBatch(reply, result);
  logRequest("videosShowBatch", url, result);
  callBack(callback, result);
}

void VestoOpenApi::videosShow(const std::string& id, oa_videos_show& result,
                              const Callback& callback, const std::string& ext, bool use_cache) {
  std::string url =
      apiBase() + "/v2/videos/show.json?client_id=" + enc(clientId()) + "&video_id=" + enc(id);
  // An empty ext is left out of the query altogether instead of being sent as an empty value.
  if (!ext.empty()) url += "&ext=" + enc(ext);
  const std::string reply = get(url, result, use_cache);
  if (result.code == 0) readVideosShow(reply, result);
  logRequest("videosShow", url, result);
  callBack(callback, result);
}

void VestoOpenApi::playlistsByMe(const std::string& token, oa_playlists_by_me& result,
                                 const Callback& callback, const std::string& orderby,
                                 const std::string& page, const std::string& count) {
  const std::string url = apiBase() + "/v2/playlists/by_me.json?client_id=" + enc(clientId()) +
                          "&access_token=" + enc(token) + "&orderby=" + enc(orderby) +
                          "&page=" + enc(page) + "&count=" + enc(count);
  const std::string reply = get(url, result, false);
  if (result.code == 0) readPlaylistsByMe(reply, result);
  logRequest("playlistsByMe", url, result);
  callBack(callback, result);
}

void VestoOpenApi::videosByMe(const std::string& token, oa_videos_by_me& result,
                              const Callback& callback, const std::string& orderby,
                              const std::string& state, int page, int count) {
  // The token is part of this URL, so the URL may be logged only through logRequest, which reduces
  // it first. Page and count are integers and need no escaping.
  const std::string url = apiBase() + "/v2/videos/by_me.json?client_id=" + enc(clientId()) +
                          "&access_token=" + enc(token) + "&state=" + enc(state) +
                          "&orderby=" + enc(orderby) + "&page=" + std::to_string(page) +
                          "&count=" + std::to_string(count);
  const std::string reply = get(url, result, false);
  if (result.code == 0) readVideosByMe(reply, result);
  logRequest("videosByMe", url, result);
  callBack(callback, result);
}

void VestoOpenApi::videosUpdate(const oa_videos_update_request& request, oa_videos_update& result,
                                const Callback& callback) {
  std::string body = "client_id=" + enc(clientId()) + "&access_token=" + enc(request.access_token) +
                     "&video_id=" + enc(request.video_id) +
                     "&copyright_type=" + enc(request.copyright_type);
  // The table holds pointers into request, so no text is copied before it is encoded. The fields
  // in the body above are sent even when empty.
  const std::pair<const char*, const std::string*> optional[] = {
      {"public_type", &request.public_type},
      {"title", &request.title},
      {"tags", &request.tags},
      {"watch_password", &request.watch_password},
      {"description", &request.description},
      {"thumbnail_seq", &request.thumbnail_seq},
      {"category", &request.category}};
  for (const auto& [key, value] : optional) {
    // Only filled fields are sent: title "a" with empty tags adds "&title=a" and nothing for tags.
    // An empty text therefore means "not given" and cannot be used to blank a field.
    if (!value->empty()) body += std::string("&") + key + "=" + enc(*value);
  }
  const std::string url = apiBase() + "/v2/videos/update.json";
  const std::string reply = post(url, body, result);
  if (result.code == 0) readIdReply(reply, result, result.id);
  logRequest("videosUpdate", url, result);
  callBack(callback, result);
}

void VestoOpenApi::uploadsInfoTags(const std::string& token, oa_uploads_info_tags& result,
                                   const Callback& callback) {
  const std::string body = "client_id=" + enc(clientId()) + "&access_token=" + enc(token);
  const std::string url = apiBase() + "/v2/uploads/info/tags.json";
  const std::string reply = post(url, body, result);
  if (result.code == 0) readUploadsInfoTags(reply, result);
  logRequest("uploadsInfoTags", url, result);
  callBack(callback, result);
}

void VestoOpenApi::videosDestroy(const std::string& token, const std::string& id,
                                 oa_videos_destroy& result, const Callback& callback) {
  const std::string body =
      "client_id=" + enc(clientId()) + "&access_token=" + enc(token) + "&video_id=" + enc(id);
  const std::string url = apiBase() + "/v2/videos/destroy.json";
  const std::string reply = post(url, body, result);
  if (result.code == 0) readIdReply(reply, result, result.id);
  logRequest("videosDestroy", url, result);
  callBack(callback, result);
}

void VestoOpenApi::videosStateBatch(const std::string& ids, const Callback& callback) {
  const std::string url = apiBase() + "/v2/videos/show_batch.json?client_id=" + enc(clientId()) +
                          "&video_ids=" + enc(ids);
  std::string reply;
  try {
    // This caller gets the cancel flag but neither m_retryCount nor m_timeout, so those two
    // settings have no effect on this request.
    VesTo_V2Api_Caller caller;
    caller.set_cancel_flag(m_abort);
    const int rc = caller.get_checked(url, true);
    if (rc != 0) {
      bo_log(bo::common::LM_WARNING, "VestoOpenApi::videosStateBatch: %s answered %d\n",
             bo::webapi::url_for_log(url).c_str(), rc);
      return;
    }
    reply = caller.response_text();
  } catch (const std::exception&) {
    return;
  }
  video_status_list list;
  // Once the exchange has succeeded the callback runs in any case, with an empty list if the reply
  // could not be read. The callback has to cast to video_status_list.
  readVideoStates(reply, list);
  callBack(callback, list);
}

}  // namespace ARO
