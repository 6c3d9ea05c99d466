// The window plug-in's reader of its picture decoder's answers over
// arbitrary bytes from the decoder's socket, fed in pieces as reads would
// deliver them: the frame reader, then the answer in each frame, within a
// box and a most of pixels the input chooses. A frame past its most is
// never taken, and an answer taken holds a picture within both.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "services/gui/widgets/picture_answer.h"
#include "services/gui/widgets/picture_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  // The first bytes choose the size of the reads, the box and the most.
  const std::size_t step = 1 + data[0] % 64;
  const QSize box = data[1] & 1 ? QSize() : QSize(1 + data[1] % 96, 1 + data[2] % 96);
  const qint64 most_pixels = box.isEmpty() ? 1 + data[2] * 64 : box.width() * box.height();
  const std::size_t most = mostPictureAnswerBytes(most_pixels);
  std::string_view left(reinterpret_cast<const char*>(data + 3), size - 3);
  Picture_Frame_Reader frame(most);
  while (!left.empty() && !frame.too_long()) {
    const std::size_t count = std::min({step, left.size(), frame.wanted()});
    if (!frame.take(left.substr(0, count))) break;
    left.remove_prefix(count);
    if (!frame.whole()) continue;
    if (frame.body().size() > most) __builtin_trap();
    Picture_Answer answer;
    if (readPictureAnswer(frame.body(), most_pixels, box, &answer)) {
      const QImage& image = answer.image;
      if (answer.status == Picture_Answer::Decoded &&
          (image.isNull() || qint64{image.width()} * image.height() > most_pixels ||
           (!box.isEmpty() && (image.width() > box.width() || image.height() > box.height()))))
        __builtin_trap();
    }
    frame = Picture_Frame_Reader(most);
  }
  return 0;
}
