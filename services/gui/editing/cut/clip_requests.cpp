/*
 * Turns calls of the cut screens into named engine commands, with the arguments, where there are
 * any, written into a JSON payload. The commands go out through GuiMultimediaCommand's own sending
 * methods, except in deleteVoice(), which calls the host itself.
 */
#include "services/gui/editing/cut/clip_requests.h"

#include <cstdint>

#include <boost/property_tree/ptree.hpp>

#include "common/io/memory_buffer.h"
#include "common/json/json_put.h"
#include "services/gui/core/gui_multimedia_command.h"
#include "services/gui/core/gui_service.h"

namespace cut_requests {

using Tree = boost::property_tree::wptree;
using bo::common::json_put_value;

std::wstring splitClip(int clipId, qint64 position) {
  GuiMultimediaCommand command("multimedia.split_clip");
  json_put_value(command.payload, L"id", clipId);
  bo::common::json_put_int64(command.payload, L"pos", position);
  return command.send();
}

std::wstring revokeSplit() {
  GuiMultimediaCommand command("multimedia.revoke_split");
  return command.send();
}

std::wstring sortClips(const QList<int>& ids) {
  GuiMultimediaCommand command("multimedia.sort_clips");
  // The "clips" item has to exist before the loop, since appendToLastItem() adds to the item added
  // last. Ids 7, 3 become sort_id 1 for 7 and 2 for 3.
  command.addItem(L"clips");
  int sortId = 0;
  for (int id : ids) {
    Tree element;
    json_put_value(element, L"sort_id", ++sortId);
    json_put_value(element, L"id", id);
    command.appendToLastItem(element);
  }
  return command.send();
}

void deleteVoice(int voiceId) {
  GuiMultimediaCommand command("multimedia.delete_voice");
  json_put_value(command.payload, L"id", voiceId);
  // Held in a variable because host_send() gets bare addresses: the text and the reply buffer must
  // both last until it returns.
  const std::wstring text = command.payloadText();
  Memory_Buffer reply(nullptr, 1024, 1);
  gui_service::host_send("service-find.mev-json", 0, reinterpret_cast<std::intptr_t>(&reply),
                         reinterpret_cast<std::intptr_t>(command.name().c_str()),
                         reinterpret_cast<std::intptr_t>(text.c_str()));
}

bool setImageFade(int clipId, int fadeId) {
  GuiMultimediaCommand command("multimedia.set_image_fade");
  json_put_value(command.payload, L"clip_id", clipId);
  json_put_value(command.payload, L"fade_id", fadeId);
  return command.sendAndConfirm();
}

}  // namespace cut_requests
