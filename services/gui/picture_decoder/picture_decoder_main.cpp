// The picture decoder: decodes one picture from outside for the window
// plug-in in a process of its own, whose memory and processor time are
// bounded here, so that no picture can take more whatever its decoder
// does with it, and the plug-in's stop can end it wherever it is.
//
//   aro_picture_decoder FILE BOX_WIDTH BOX_HEIGHT MAX_PIXELS MAX_BYTES CPU_MS
//
// FILE is fitted into the box (0 0: as large as it is); MAX_PIXELS is the
// "logo_max_pixels" setting, MAX_BYTES the most memory the process may
// take, CPU_MS the most processor time. The answer (picture_answer.h) goes
// to standard output; the status is 0 with any answer, 2 for wrong
// arguments. Past its processor time the process is ended by SIGPROF.

#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include "services/gui/picture_decoder/outside_picture.h"
#include "services/gui/widgets/picture_answer.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ARO_PICTURE_DECODER_SANITIZED 1
#endif

#ifdef __SANITIZE_ADDRESS__
// An allocation past what the sanitizer allows is a failed one, as it is
// past the address-space limit in other builds.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1:detect_leaks=0";
}
#endif

namespace {

// Whether a decoder's allocation failed (Qt says so in a warning).
bool g_out_of_memory = false;

// The decoders' warnings (a damaged picture, a colour profile) are not
// this program's answer; one that says an allocation failed is noted.
void quiet(QtMsgType, const QMessageLogContext&, const QString& message) {
  if (message.contains(QLatin1String("out of memory"), Qt::CaseInsensitive)) g_out_of_memory = true;
}

bool number(const char* text, long long most, long long* value) {
  errno = 0;
  char* end = nullptr;
  const long long read = std::strtoll(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || read < 0 || read > most) return false;
  *value = read;
  return true;
}

void limit(long long max_bytes, long long cpu_ms) {
#ifndef ARO_PICTURE_DECODER_SANITIZED
  // A sanitizer reserves far more address space than any limit here.
  const rlimit memory{static_cast<rlim_t>(max_bytes), static_cast<rlim_t>(max_bytes)};
  setrlimit(RLIMIT_AS, &memory);
#else
  (void)max_bytes;
#endif
  // Counted in processor time, which a busy machine does not stretch;
  // SIGPROF ends the process, RLIMIT_CPU kills it should that be caught.
  itimerval timer{};
  timer.it_value.tv_sec = cpu_ms / 1000;
  timer.it_value.tv_usec = (cpu_ms % 1000) * 1000;
  setitimer(ITIMER_PROF, &timer, nullptr);
  const rlim_t seconds = static_cast<rlim_t>(cpu_ms / 1000 + 2);
  const rlimit cpu{seconds, seconds};
  setrlimit(RLIMIT_CPU, &cpu);
}

bool writeAll(const QByteArray& bytes) {
  const char* at = bytes.constData();
  qint64 left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, at, static_cast<std::size_t>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    left -= n;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  long long box_width = 0;
  long long box_height = 0;
  long long max_pixels = 0;
  long long max_bytes = 0;
  long long cpu_ms = 0;
  if (argc != 7 || !number(argv[2], 65535, &box_width) || !number(argv[3], 65535, &box_height) ||
      !number(argv[4], 1LL << 40, &max_pixels) || !number(argv[5], 1LL << 50, &max_bytes) ||
      !number(argv[6], 3600000, &cpu_ms) || max_pixels == 0 || cpu_ms == 0)
    return 2;
  limit(max_bytes, cpu_ms);
  qInstallMessageHandler(quiet);
  Outside_Picture_Limits limits;
  limits.max_pixels = max_pixels;
  limits.max_memory_bytes = max_bytes;
  Picture_Answer answer;
  try {
    answer = decodeOutsidePicture(
        argv[1], QSize(static_cast<int>(box_width), static_cast<int>(box_height)), limits);
  } catch (const std::bad_alloc&) {
    g_out_of_memory = true;
  }
  if (g_out_of_memory && answer.status != Picture_Answer::Decoded) {
    answer.status = Picture_Answer::Refused;
    answer.image = QImage();
    answer.reason =
        "needs more than the decoder's " + std::to_string(max_bytes) + " bytes of memory";
  }
  const bool written = writeAll(writePictureAnswer(answer));
  // Nothing of the process needs tearing down.
  _exit(written ? 0 : 1);
}
