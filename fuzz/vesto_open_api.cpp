// Feeds arbitrary bytes to the window plug-in's readers of the first site's
// open-API answers (videos, albums, tags, id answers and video states) and
// checks that each leaves its record as the screens expect: success, -1
// (not JSON) or -3 (a field of the wrong type), and states whose durations
// are whole milliseconds.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "services/gui/upload/vesto_open_api.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

bool known(int code) { return code == 0 || code == -1 || code == -3; }

bool whole_number(const std::string& text) {
  if (text.empty()) return false;
  std::size_t i = text[0] == '-' ? 1 : 0;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string reply(reinterpret_cast<const char*>(data), size);
  using ARO::VestoOpenApi;

  ARO::oa_videos_show show;
  VestoOpenApi::readVideosShow(reply, show);
  check(known(show.code));

  ARO::oa_videos_show_batch batch;
  VestoOpenApi::readVideosShowBatch(reply, batch);
  check(known(batch.code));
  for (const auto& v : batch.videos) check(known(v.code));

  ARO::oa_videos_by_me mine;
  VestoOpenApi::readVideosByMe(reply, mine);
  check(known(mine.code));

  ARO::oa_playlists_by_me albums;
  VestoOpenApi::readPlaylistsByMe(reply, albums);
  check(known(albums.code));

  ARO::oa_uploads_info_tags tags;
  VestoOpenApi::readUploadsInfoTags(reply, tags);
  check(known(tags.code));

  ARO::oa_videos_update update;
  VestoOpenApi::readIdReply(reply, update, update.id);
  check(known(update.code));

  ARO::video_status_list states;
  VestoOpenApi::readVideoStates(reply, states);
  for (const auto& s : states) check(whole_number(s.duration));
  return 0;
}
