#pragma once
// The picture decoder's processes (services/gui/picture_decoder), which
// last: at most two, each started for the first picture that finds none
// free and kept for the pictures after it, so that a picture costs its
// decode and not a process's start. One that ended, went past a bound,
// answered what it was not asked, or was abandoned in a decode is let go
// and a fresh one takes its place at the next picture; a picture whose
// decoder ended without answering (and not for its processor time) has one
// more try in a fresh one, as the decoder may have been killed before it
// read the picture. Each answer is read as input from outside
// (picture_frame.h, picture_answer.h). Every process
// ends with the plug-in (PR_SET_PDEATHSIG), and endPictureWorkers() ends
// them at once wherever they are.

#include <functional>
#include <string>

#include <QSize>

#include "services/gui/widgets/picture_answer.h"
#include "services/gui/widgets/picture_request.h"

// A decode's bound is its processor time; this one is for a decoder that
// waits rather than works: one that spends next to no processor time in
// so long is ended, one that works however slowly is not.
constexpr int k_picture_decode_wall_ms = 30000;

// That time as it holds now: k_picture_decode_wall_ms, or what a test set
// so as not to wait as long (0 sets it back).
int pictureDecodeWallMs();
void setPictureDecodeWallMs(int wall_ms);

// What one picture's decode came to.
struct Picture_Decode {
  // 0, or minus errno when no decoder could be started.
  int start_result = 0;
  // Abandoned, or ended by endPictureWorkers(): nothing to show.
  bool cancelled = false;
  // The decoder waited, not working, past the time any decode takes, and
  // was ended.
  bool timed_out = false;
  // The decoder answered something other than an answer to the request.
  bool garbled = false;
  // The decoder ended without answering: its status (the exit code, or 128
  // and the signal); -1 when unknown.
  int exit_status = -1;
  // Whether answer holds the decoder's answer.
  bool answered = false;
  Picture_Answer answer;
};

// Has request's picture decoded by a decoder process of program (the one
// free, or a fresh one), waiting for one to be free; the answer's picture
// has at most most_pixels pixels and fits into box (when not empty). Any
// thread but the window's; cancelled (may be empty) is asked while it
// waits and decodes, and true ends the decoding at once.
Picture_Decode decodeInPictureWorker(const std::string& program, const Picture_Request& request,
                                     qint64 most_pixels, const QSize& box,
                                     const std::function<bool()>& cancelled);

// Starts decoder processes of program until there are as many as decode
// at once, ahead of the pictures; each readies the memory a picture of
// most_pixels takes before its first. Returns once they are started (not
// ready); a picture asked meanwhile takes one and waits for it. Any thread
// but the window's; none is started once cancelled (may be empty) says
// true, and one started as endPictureWorkers() runs is ended.
void readyPictureWorkers(const std::string& program, qint64 most_pixels,
                         const std::function<bool()>& cancelled);

// Ends every decoder process, decoding or not: the decodes under way come
// back cancelled. A later picture starts them again.
void endPictureWorkers();
