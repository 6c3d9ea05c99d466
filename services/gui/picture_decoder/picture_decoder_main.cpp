// The picture decoder: decodes pictures from outside for the window
// plug-in, picture after picture, in a process of its own that lasts, so
// that no picture can take more than its bounds whatever its decoder does
// with it, and the plug-in's stop can end it wherever it is.
//
//   aro_picture_decoder [ready_pixels]
//
// Started ahead of the pictures, it is given the pixels of the largest it
// may be asked for, and has the memory such a picture takes ready before
// the first request (decode_bounds.h); started for a picture that waits,
// it is given nothing and decodes at once.
//
// Its standard input and output are a socket to the plug-in: it reads a
// request (picture_request.h) in a frame (picture_frame.h), decodes the
// picture within the bounds the request gives (decode_bounds.h) and
// answers in a frame (picture_answer.h); then the next. It ends at the end
// of its input, with status 3 at a request it cannot read, and after
// answering a picture that went past its memory. Past its processor time
// the process is ended by SIGPROF.
//
// A picture is decoded on one thread. Qt shares out the scaling and
// conversion of a large picture to the threads of its global pool, unless
// the thread that asks is one of them; the decoding thread is the pool's
// only one, started before any picture, so that the work stays on it and
// no thread is started under a bound.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <new>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QSemaphore>
#include <QString>
#include <QThreadPool>
#include <QtGlobal>

#include "services/gui/picture_decoder/decode_bounds.h"
#include "services/gui/picture_decoder/outside_picture.h"
#include "services/gui/widgets/picture_answer.h"
#include "services/gui/widgets/picture_frame.h"
#include "services/gui/widgets/picture_request.h"

#ifdef __SANITIZE_ADDRESS__
// An allocation past what the sanitizer allows is a failed one, as it is
// past the memory bound in other builds.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1:detect_leaks=0";
}
#endif

namespace {

// Whether a decoder's allocation failed (Qt says so in a warning).
std::atomic<bool> g_out_of_memory{false};

// The decoders' warnings (a damaged picture, a colour profile) are not
// this program's answer; one that says an allocation failed is noted.
void quiet(QtMsgType, const QMessageLogContext&, const QString& message) {
  if (message.contains(QLatin1String("out of memory"), Qt::CaseInsensitive)) g_out_of_memory = true;
}

// Reads count bytes; false at the end of the input or an error.
bool readAll(int fd, char* at, std::size_t count) {
  while (count > 0) {
    const ssize_t n = ::read(fd, at, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

bool writeAll(int fd, const QByteArray& bytes) {
  const char* at = bytes.constData();
  qint64 left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, at, static_cast<std::size_t>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    left -= n;
  }
  return true;
}

enum class Next { request, input_ended, unreadable };

Next readRequest(int fd, Picture_Request* request) {
  Picture_Frame_Reader frame(64 + k_picture_request_most_path_bytes);
  char block[4096];
  bool first = true;
  while (!frame.whole()) {
    const std::size_t wanted = std::min(frame.wanted(), sizeof block);
    if (wanted == 0 || !readAll(fd, block, wanted))
      return first && wanted != 0 ? Next::input_ended : Next::unreadable;
    first = false;
    frame.take(std::string_view(block, wanted));
  }
  return readPictureRequest(frame.body(), request) ? Next::request : Next::unreadable;
}

// Decodes a small picture of each kind, so that loading their decoders
// counts against no picture's bounds.
void warmUp() {
  QImage tiny(8, 8, QImage::Format_ARGB32);
  tiny.fill(Qt::gray);
  for (const char* format : {"png", "jpeg", "bmp", "ico"}) {
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    QImageWriter(&out, format).write(tiny);
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    QImageReader(&in, format).read();
  }
  // One picture of one pixel: Qt writes no GIF.
  QByteArray gif(
      "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00"
      "\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b",
      35);
  QBuffer in(&gif);
  in.open(QIODevice::ReadOnly);
  QImageReader(&in, "gif").read();
}

Picture_Answer decode(const Picture_Request& request, Decode_Bounds* bounds) {
  Outside_Picture_Limits limits;
  limits.max_pixels = static_cast<qint64>(request.max_pixels);
  limits.max_memory_bytes = static_cast<qint64>(request.max_bytes);
  g_out_of_memory = false;
  Picture_Answer answer;
  bounds->begin(request.max_bytes, request.cpu_ms);
  try {
    answer = decodeOutsidePicture(
        request.path.c_str(),
        QSize(static_cast<int>(request.box_width), static_cast<int>(request.box_height)), limits);
  } catch (const std::bad_alloc&) {
    g_out_of_memory = true;
  }
  if (bounds->end()) g_out_of_memory = true;
  if (g_out_of_memory && answer.status != Picture_Answer::Decoded) {
    answer = Picture_Answer();
    answer.status = Picture_Answer::Refused;
    answer.reason =
        "needs more than the decoder's " + std::to_string(request.max_bytes) + " bytes of memory";
  }
  // What a failed allocation left of the decoders is not trusted further.
  answer.spent = g_out_of_memory;
  return answer;
}

// Answers request after request on channel; the program's status.
int serve(int channel, uint64_t ready_pixels) {
  Decode_Bounds bounds;
  if (!bounds.prepare()) return 4;
  warmUp();
  if (ready_pixels > 0) bounds.readyMemory(ready_pixels);
  for (;;) {
    Picture_Request request;
    const Next next = readRequest(channel, &request);
    if (next == Next::input_ended) return 0;
    if (next == Next::unreadable) return 3;
    const Picture_Answer answer = decode(request, &bounds);
    if (!writeAll(channel, framedPicture(writePictureAnswer(answer)))) return 1;
    if (answer.spent) return 0;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2) return 2;
  uint64_t ready_pixels = 0;
  if (argc == 2) {
    char* end = nullptr;
    errno = 0;
    ready_pixels = std::strtoull(argv[1], &end, 10);
    if (errno != 0 || end == argv[1] || *end != '\0' || argv[1][0] == '-') return 2;
  }
  // The socket is kept aside: nothing a library prints goes into it.
  const int channel = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
  if (channel < 0) return 2;
  const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (nothing >= 0) {
    ::dup2(nothing, STDIN_FILENO);
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    ::close(nothing);
  }
  qInstallMessageHandler(quiet);
  QThreadPool* pool = QThreadPool::globalInstance();
  pool->setMaxThreadCount(1);
  pool->setExpiryTimeout(-1);
  QSemaphore ended;
  int status = 0;
  pool->start([&] {
    status = serve(channel, ready_pixels);
    ended.release();
  });
  ended.acquire();
  // Nothing of the process needs tearing down (the pool's thread has
  // nothing left to do).
  _exit(status);
}
