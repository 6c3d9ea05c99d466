/*
 * Builds each clip command as a named request with a payload, sends it, and returns either the
 * reply text or whether the engine confirmed; the parsers turn notices back into plain structs.
 * List requests open an array with addItem and then append one element per entry. Thumbnail
 * requests and seeks go through sendDirect instead of the command's own send. Pictures that arrive
 * by notice pass through ThumbnailLedger, which later calls releasePointers here to hand the
 * addresses back.
 */
#include "services/gui/editing/video_container_base.h"

#include <cstdint>

#include <boost/property_tree/ptree.hpp>

#include <QCoreApplication>

#include "common/io/memory_buffer.h"
#include "common/json/json_document.h"
#include "common/json/json_put.h"
#include "common/log/log_manager.h"
#include "common/text/text_convert.h"
#include "services/gui/editing/add_refusals.h"
#include "services/gui/editing/editing_events.h"
#include "services/gui/editing/strip/qimage_wnd.h"
#include "services/gui/editing/thumbnail_copy.h"
#include "services/gui/core/gui_multimedia_command.h"
#include "services/gui/core/gui_service.h"

namespace {

using Tree = boost::property_tree::wptree;
using bo::common::json_put_int64;
using bo::common::json_put_value;
using bo::common::json_put_value_3;
using bo::common::json_put_wstring;

// Cells with either of these two ids take up a place in the strip, but sortClips does not send
// them.
constexpr int kPreVideo = 0;
constexpr int kPostVideo = 2147483647;

std::wstring wide(const QString& text) { return text.toStdWString(); }

// Opens the "clips" array before appending to it, an order the append relies on. Ids 3 and 5
// become two elements, each holding just an "id"; an empty list adds no elements.
void addIds(GuiMultimediaCommand& command, const QList<int>& ids) {
  command.addItem(L"clips");
  for (int id : ids) {
    Tree element;
    json_put_value(element, L"id", id);
    command.appendToLastItem(element);
  }
}

// A request sent directly through the host with a reply buffer of its own
// size; true when the engine confirmed.
bool sendDirect(GuiMultimediaCommand& command, uint32_t replyBytes) {
  // The host receives bare addresses, so the payload text is held in a local that outlives the
  // call; a temporary ending earlier would leave a dangling pointer. The reply buffer is likewise
  // a local, read only after host_send returns.
  const std::wstring text = command.payloadText();
  Memory_Buffer reply(nullptr, replyBytes, 1);
  gui_service::host_send("service-find.mev-json", 0, reinterpret_cast<std::intptr_t>(&reply),
                         reinterpret_cast<std::intptr_t>(command.name().c_str()),
                         reinterpret_cast<std::intptr_t>(text.c_str()));
  return gui_service::reply_text(reply) == L"confirm";
}

// "Trip.MP4" gives "mp4". Without a dot the whole path comes back in lower case, so a bare name
// "mp4" also matches that kind. A dot in a folder name counts too: "/a.b/clip" gives "b/clip",
// which matches no kind.
QString extension(const QString& path) {
  const int dot = path.lastIndexOf('.');
  return (dot < 0 ? path : path.mid(dot + 1)).toLower();
}

}  // namespace

std::wstring videoContainerBase::addClips(const QStringList& files, int firstIndex) {
  GuiMultimediaCommand command("multimedia.add_clips");
  json_put_value(command.payload, L"count", static_cast<int>(files.size()));
  command.addItem(L"clips");
  // The increment comes before each use, so firstIndex 4 numbers the files 5, 6 and so on. With -1
  // the unsigned value wraps and the first file gets 0.
  unsigned sortId = static_cast<unsigned>(firstIndex);
  for (const QString& file : files) {
    Tree element;
    json_put_wstring(element, L"file_name", wide(file));
    json_put_value_3(element, L"sort_id", ++sortId);
    command.appendToLastItem(element);
  }
  return command.send();
}

// Unlike addClips, this sends the sort id exactly as given, without adding 1.
bool videoContainerBase::addClip(const QString& file, unsigned sortId) {
  GuiMultimediaCommand command("multimedia.add_clips");
  json_put_value(command.payload, L"count", 1);
  command.addItem(L"clips");
  Tree element;
  json_put_wstring(element, L"file_name", wide(file));
  json_put_value_3(element, L"sort_id", sortId);
  command.appendToLastItem(element);
  return command.sendAndConfirm();
}

namespace {

// Shared by both duration setters, which differ only in what they return. The flag travels as the
// text "1" or "0", and the ids are sent even when it is set.
void fillDuration(GuiMultimediaCommand& command, const QList<int>& ids, qint64 duration, bool all) {
  json_put_int64(command.payload, L"duration", duration);
  json_put_wstring(command.payload, L"all", all ? L"1" : L"0");
  addIds(command, ids);
}

}  // namespace

std::wstring videoContainerBase::setImagesDuration(const QList<int>& ids, qint64 duration,
                                                   bool all) {
  GuiMultimediaCommand command("multimedia.set_images_duration");
  fillDuration(command, ids, duration, all);
  return command.send();
}

bool videoContainerBase::setPhotoDuration(const QList<int>& ids, qint64 duration, bool all) {
  GuiMultimediaCommand command("multimedia.set_images_duration");
  fillDuration(command, ids, duration, all);
  return command.sendAndConfirm();
}

bool videoContainerBase::sendRotateClips(int angle, const QList<int>& ids) {
  GuiMultimediaCommand command("multimedia.rotate_clips");
  command.addItem(L"clips");
  for (int id : ids) {
    Tree element;
    json_put_value(element, L"id", id);
    json_put_value(element, L"rotate", angle);
    command.appendToLastItem(element);
  }
  return command.sendAndConfirm();
}

bool videoContainerBase::sortClips(const QList<QImageWnd*>& cells,
                                   const std::map<QImageWnd*, int>& ids) {
  if (cells.isEmpty()) return false;
  GuiMultimediaCommand command("multimedia.sort_clips");
  command.addItem(L"clips");
  // Counts every entry, including those skipped below, so the sent ids can have gaps. For cells
  // with ids 0, 7, a null cell and 9, clip 7 is sent with position 2 and clip 9 with position 4.
  unsigned position = 0;
  for (QImageWnd* cell : cells) {
    ++position;
    if (!cell) continue;
    const int own = cell->clipId();
    if (own == kPreVideo || own == kPostVideo) continue;
    // An entry in the map replaces the cell's own id in the request; a cell without one is sent
    // under its own id. The check above looks at the cell's own id, whatever the map says.
    const auto it = ids.find(cell);
    Tree element;
    json_put_value_3(element, L"sort_id", position);
    json_put_value(element, L"id", it == ids.end() ? own : it->second);
    command.appendToLastItem(element);
  }
  return command.sendAndConfirm();
}

// Sends the same request as deleteClip, for a caller that needs the reply text and not just
// whether it was confirmed.
std::wstring videoContainerBase::deleteClipAnswer(int id) {
  GuiMultimediaCommand command("multimedia.del_clips");
  addIds(command, {id});
  return command.send();
}

bool videoContainerBase::deleteClip(int id) {
  GuiMultimediaCommand command("multimedia.del_clips");
  addIds(command, {id});
  return command.sendAndConfirm();
}

namespace {

// Zero addresses are dropped here, so callers may pass a list that contains some.
void addPointers(GuiMultimediaCommand& command, const QList<qint64>& addresses) {
  command.addItem(L"pointers");
  for (qint64 address : addresses) {
    if (address == 0) continue;
    Tree element;
    json_put_wstring(element, L"ptr_type", L"iplimage");
    json_put_int64(element, L"ptr_addr", address);
    command.appendToLastItem(element);
  }
}

}  // namespace

void videoContainerBase::releasePointers(const QList<qint64>& addresses) {
  bool any = false;
  // A list holding nothing but zeros counts as empty too; otherwise a request with no pointers
  // would go out.
  for (qint64 address : addresses) any = any || address != 0;
  if (!any) return;
  GuiMultimediaCommand command("multimedia.release_pointer");
  addPointers(command, addresses);
  command.sendAndConfirm();
}

bool videoContainerBase::releasePointer(qint64 address) {
  // False here means that nothing was sent, not that the engine declined.
  if (address == 0) return false;
  GuiMultimediaCommand command("multimedia.release_pointer");
  addPointers(command, {address});
  return command.sendAndConfirm();
}

std::wstring videoContainerBase::getJumpedEffectData(int mode) {
  GuiMultimediaCommand command("multimedia.get_jumped_effect_data");
  json_put_value(command.payload, L"mode", mode);
  return command.send();
}

bool videoContainerBase::getJumpedClipData(int mode) {
  GuiMultimediaCommand command("multimedia.get_jumped_clip_data");
  json_put_value(command.payload, L"mode", mode);
  return command.sendAndConfirm();
}

bool videoContainerBase::jumpToOtherMode(int sourceMode, int destinationMode) {
  GuiMultimediaCommand command("multimedia.jump_to_other_mode");
  json_put_value(command.payload, L"src_mode", sourceMode);
  json_put_value(command.payload, L"dst_mode", destinationMode);
  return command.sendAndConfirm();
}

bool videoContainerBase::sendMultimediaClear() {
  GuiMultimediaCommand command("multimedia.clear");
  return command.sendAndConfirm();
}

bool videoContainerBase::requestVideoThumbnails(int clipId, qint64 targetCell,
                                                const QList<qint64>& points) {
  GuiMultimediaCommand command("multimedia.get_video_thumbnail");
  json_put_value(command.payload, L"clip_id", clipId);
  json_put_value(command.payload, L"count", static_cast<int>(points.size()));
  // The engine's notice carries this value back under the same key, where parseClipThumbnailReady
  // reads it, so the picture can be matched to the cell that asked.
  json_put_int64(command.payload, L"destWnd", targetCell);
  command.addItem(L"clip_points");
  for (qint64 point : points) {
    Tree element;
    json_put_int64(element, L"point", point);
    command.appendToLastItem(element);
  }
  // True says only that the request was confirmed; the pictures are not part of this reply.
  return sendDirect(command, 128);
}

bool videoContainerBase::requestClipSeek(int clipId, quint64 position) {
  GuiMultimediaCommand command("multimedia.clip_seek");
  json_put_value(command.payload, L"clip_id", clipId);
  // Written as decimal text, which holds the full unsigned 64-bit range.
  json_put_wstring(command.payload, L"seek_pos", std::to_wstring(position));
  return sendDirect(command, 1024);
}

// Failures are added to the caller's count, not reset, so the caller must initialise it and can
// total several notices.
QList<ClipInfo> videoContainerBase::parserAddClips(int& failures, const std::wstring& text,
                                                   bool acceptWithoutThumbnail,
                                                   AddRefusals* refused) {
  QList<ClipInfo> clips;
  bo::common::Json_Document document;
  if (!document.parse(text) || !document.select(L"clips")) return clips;
  bo_log(bo::common::LM_DEBUG, "[videoContainerBase::parserAddClips]result = %s \n",
         bo::common::to_utf8_string(text).c_str());
  do {
    const int id = document.item_int(L"id");
    const qint64 address = document.item_int64(L"thumbnail_addr");
    // Id 0 is accepted; only negative ids fail. Id 12 with address 0 is a failure unless
    // acceptWithoutThumbnail is set, in which case the clip is listed with no picture.
    if (id < 0 || (address <= 0 && !acceptWithoutThumbnail)) {
      ++failures;
      if (refused)
        refused->byEngine(QString::fromStdWString(document.item_string(L"file_name")),
                          document.item_int(L"refusal"));
      // In a do-while loop, continue goes to the condition, so document.next() still runs and the
      // loop moves past the refused clip.
      continue;
    }
    ClipInfo clip;
    clip.id = id;
    // The address is passed on as it is: the picture is neither copied nor handed back here.
    clip.thumbnailAddress = address;
    clip.length = document.item_int64(L"duration");
    clip.fadeId = document.item_int(L"fade_id");
    clip.fileName = document.item_string(L"file_name");
    clips.append(clip);
    // Taken with what can be read of it: the person is told.
    if (refused && document.item_int(L"damaged") == 1)
      refused->shortened(QString::fromStdWString(clip.fileName), document);
  } while (document.next());
  return clips;
}

bool videoContainerBase::parseClipThumbnailReady(ClipThumbnailNotice& notice,
                                                 const std::wstring& text) {
  bo::common::Json_Document document;
  // Text that does not parse leaves the notice untouched. Once it parses, the fields are filled
  // even if the result is false, and postClipThumbnail relies on both behaviours.
  if (!document.parse(text)) return false;
  notice.clipId = bo::common::json_node_get_int(L"clip_id", document);
  notice.thumbnailAddress = bo::common::json_node_get_int64(L"thumbnail_addr", document);
  notice.targetCell = bo::common::json_node_get_int64(L"destWnd", document);
  return notice.clipId > 0 && notice.thumbnailAddress != 0;
}

bool videoContainerBase::postClipThumbnail(QObject* receiver, const std::wstring& text) {
  ClipThumbnailNotice notice;
  const bool accepted = parseClipThumbnailReady(notice, text);
  // Only a notice with all three values at 0 is dropped. One with clip id 7 and address 0 is still
  // posted, with a null picture, so the receiver hears about it.
  if (!accepted && notice.clipId == 0 && notice.targetCell == 0 && notice.thumbnailAddress == 0)
    return false;
  ThumbnailDelivery delivery;
  delivery.targetCell = notice.targetCell;
  // By the time the event is handled, this address is already with the ledger for release, so the
  // receiver must use the picture and not read through the address.
  delivery.address = notice.thumbnailAddress;
  delivery.clipId = notice.clipId;
  // Either branch gives the address to the ledger: take copies the picture first, while giveBack
  // only notes the address, so a refused notice does not keep the engine's picture held. An
  // address of 0 is ignored there.
  if (accepted)
    delivery.picture = ThumbnailLedger::instance().take(notice.thumbnailAddress);
  else
    ThumbnailLedger::instance().giveBack(notice.thumbnailAddress);
  // Pictures reach the cells on the UI thread only.
  QCoreApplication::postEvent(receiver, new QThumbnailGuiEvent(std::move(delivery)));
  return true;
}

QString videoContainerBase::baseName(const QString& path) {
  if (path.isEmpty()) return QString();
  // Only "/" separates folders; "\" is an ordinary character of a name.
  QString name = path.mid(path.lastIndexOf('/') + 1);
  // The first dot cuts the name, whereas extension looks for the last: "/a/trip.day1.mp4" gives
  // "trip", and ".hidden" gives an empty name.
  const int dot = name.indexOf('.');
  if (dot >= 0) name.truncate(dot);
  return name;
}

bool isPictureFile(const QString& path) {
  const QString ext = extension(path);
  return ext == "bmp" || ext == "png" || ext == "jpg" || ext == "jpeg";
}

bool isVideoFile(const QString& path) {
  // Built once, on the first call; the entries must be in lower case because extension returns
  // lower case.
  static const QStringList kinds = {"mp4", "flv", "avi",  "wmv", "3gp",
                                    "mov", "mkv", "rmvb", "mpg", "mts"};
  return kinds.contains(extension(path));
}
