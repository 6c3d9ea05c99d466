#pragma once
// The engine requests of the cut screens (split, revoke, sort, voices), sent
// synchronously on the UI thread like the clip commands of
// videoContainerBase; each answers the engine's reply text.

#include <string>
#include <utility>

#include <QList>
#include <QtGlobal>

namespace cut_requests {

// "multimedia.split_clip" {"id", "pos"}.
std::wstring splitClip(int clipId, qint64 position);
// "multimedia.revoke_split" without payload items.
std::wstring revokeSplit();
// "multimedia.sort_clips" with {"sort_id": 1, 2, ..., "id"} in the order given.
std::wstring sortClips(const QList<int>& ids);
// "multimedia.delete_voice" {"id"}; the answer is not read.
void deleteVoice(int voiceId);
// "multimedia.set_image_fade" {"clip_id", "fade_id"}.
bool setImageFade(int clipId, int fadeId);

}  // namespace cut_requests
