// What the window plug-in and its picture decoder pass each other: frames
// come whole from pieces and one longer than its reader expects is not
// read; a request or an answer is taken only when every number in it holds
// (each side reads the other's as input from outside).

#include <gtest/gtest.h>

#include <QImage>

#include <string>

#include "services/gui/widgets/picture_answer.h"
#include "services/gui/widgets/picture_frame.h"
#include "services/gui/widgets/picture_request.h"

namespace {

// The copy goes by length and not up to a zero byte: the length in front of a 12-byte body has
// zero bytes in it.
std::string bytes_of(const QByteArray& bytes) { return bytes.toStdString(); }

// The body of a frame fed a byte at a time.
bool unframed(const std::string& frame, std::size_t most, std::string* body) {
  Picture_Frame_Reader reader(most);
  // Stopping once the reader wants nothing more leaves the bytes of a following frame unfed, so
  // the "next" behind a whole frame does no harm.
  for (std::size_t at = 0; at < frame.size() && reader.wanted() > 0; ++at)
    if (!reader.take(std::string_view(frame).substr(at, 1))) return false;
  // The loop also ends when the bytes run out, and this is what tells a frame cut short from a
  // whole one.
  if (!reader.whole()) return false;
  *body = std::string(reader.body());
  return true;
}

TEST(PictureProtocol, AFrameComesWholeFromPiecesUnlessLongerThanExpected) {
  const std::string frame = bytes_of(framedPicture("twelve bytes"));
  std::string body;
  ASSERT_TRUE(unframed(frame + "next", 12, &body));
  EXPECT_EQ(body, "twelve bytes");
  // Twelve is one past a most of 11, while a most of 12 took the same frame above: the bound is
  // inclusive.
  EXPECT_FALSE(unframed(frame, 11, &body));
  // Ten bytes are the 4 of the length and only 6 of the 12 in the body.
  EXPECT_FALSE(unframed(frame.substr(0, 10), 12, &body));
  Picture_Frame_Reader huge(1 << 20);
  // Low byte first, these four are 2147483647, far past 1048576: the length alone is refused,
  // before any of the body comes.
  EXPECT_FALSE(huge.take(std::string("\xff\xff\xff\x7f", 4)));
  EXPECT_TRUE(huge.too_long());
  // A caller that reads for as long as something is wanted stops here instead of waiting for the
  // body.
  EXPECT_EQ(huge.wanted(), 0u);
}

TEST(PictureProtocol, ARequestIsTakenOnlyWhenEveryPartHolds) {
  Picture_Request sent;
  sent.path = "/home/someone/标志.png";
  sent.box_width = 80;
  sent.box_height = 60;
  sent.max_pixels = 4194304;
  sent.max_bytes = 268435456;
  sent.cpu_ms = 1000;
  Picture_Request got;
  ASSERT_TRUE(readPictureRequest(bytes_of(writePictureRequest(sent)), &got));
  EXPECT_EQ(got.path, sent.path);
  EXPECT_EQ(got.box_width, 80u);
  EXPECT_EQ(got.box_height, 60u);
  EXPECT_EQ(got.max_pixels, sent.max_pixels);
  EXPECT_EQ(got.max_bytes, sent.max_bytes);
  EXPECT_EQ(got.cpu_ms, 1000u);

  const struct {
    const char* label;
    void (*change)(Picture_Request*);
  } wrong[] = {
      {"a box past 65535", [](Picture_Request* r) { r->box_width = 65536; }},
      {"no pixels", [](Picture_Request* r) { r->max_pixels = 0; }},
      {"no processor time", [](Picture_Request* r) { r->cpu_ms = 0; }},
      {"no name", [](Picture_Request* r) { r->path.clear(); }},
      {"a name with a zero byte", [](Picture_Request* r) { r->path = std::string("a\0b", 3); }},
      {"a name past the longest",
       [](Picture_Request* r) {
         r->path = std::string(k_picture_request_most_path_bytes + 1, 'a');
       }},
  };
  for (const auto& w : wrong) {
    SCOPED_TRACE(w.label);
    // Each change starts from the request that was taken above, so the one changed field is the
    // reason for the refusal.
    Picture_Request request = sent;
    w.change(&request);
    EXPECT_FALSE(readPictureRequest(bytes_of(writePictureRequest(request)), &got));
  }
  EXPECT_FALSE(readPictureRequest("aro-picture-request\n", &got));
}

TEST(PictureProtocol, AnAnswerIsTakenOnlyWithinItsBoxAndItsPixels) {
  Picture_Answer sent;
  sent.status = Picture_Answer::Decoded;
  sent.size = QSize(400, 200);
  sent.image = QImage(80, 40, QImage::Format_ARGB32);
  sent.image.fill(qRgba(10, 20, 30, 128));
  const std::string body = bytes_of(writePictureAnswer(sent));
  const QSize box(80, 80);
  Picture_Answer got;
  // The image has 80 x 40 = 3200 pixels, within 6400. The size of 400 x 200 makes 80000 and still
  // passes, so the limit bears on the image sent, not on the size told beside it.
  ASSERT_TRUE(readPictureAnswer(body, 6400, box, &got));
  EXPECT_EQ(got.status, Picture_Answer::Decoded);
  EXPECT_EQ(got.size, QSize(400, 200));
  EXPECT_EQ(got.image, sent.image);
  EXPECT_LE(body.size(), mostPictureAnswerBytes(6400));

  // Offsets past the mark: status, partial, spent, size, reason's length.
  const std::size_t mark = std::string("aro-picture\n").size();
  const auto changed = [&](std::size_t at, char byte) {
    std::string out = body;
    out[at] = byte;
    return out;
  };
  // 3199 is one short of the image's 3200 pixels. At four bytes a number the reason's length
  // starts at mark + 20, so a 1 at mark + 22 adds 65536 to it, low byte first.
  const struct {
    const char* label;
    std::string body;
    qint64 most_pixels;
    QSize box;
  } wrong[] = {
      {"wider than its box", body, 6400, QSize(40, 80)},
      {"more pixels than the most", body, 3199, box},
      {"another mark", changed(0, 'A'), 6400, box},
      {"an unknown status", changed(mark, 3), 6400, box},
      {"partial neither yes nor no", changed(mark + 4, 2), 6400, box},
      {"spent neither yes nor no", changed(mark + 8, 2), 6400, box},
      {"a reason past the longest", changed(mark + 22, 1), 6400, box},
      {"rows cut short", body.substr(0, body.size() - 1), 6400, box},
      {"bytes after its rows", body + "x", 6400, box},
  };
  for (const auto& w : wrong) {
    SCOPED_TRACE(w.label);
    EXPECT_FALSE(readPictureAnswer(w.body, w.most_pixels, w.box, &got));
  }
}

}  // namespace
