#pragma once
// The damaged files of an add notice. The engine lists a file whose readable
// data ends well before the length it lists at its readable length
// ("damaged" 1), and refuses a media file of which nothing can be read
// ("refusal" 2); the person is told of both, apart from the files of a kind
// the program does not take.

#include <string>

#include <QString>

struct DamagedClips {
  int added = 0;    // added at the length that can be read
  int refused = 0;  // refused: nothing of them can be read
};

// Counts the damaged files of an "add_clip_state" text (state 1).
DamagedClips damagedClips(const std::wstring& text);

// The notice that names the damaged files; empty when there are none.
QString damagedClipsText(const DamagedClips& clips);
