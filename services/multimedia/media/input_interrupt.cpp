/*
 * Routes interrupt checks through the input's own context, whose opaque field is read anew at each
 * check, so a changed check also reaches a file already open.
 */
#include "services/multimedia/media/input_interrupt.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace mev::svc::multimedia {

namespace {

int forward(void* opaque) {
  const auto* input = static_cast<const AVFormatContext*>(opaque);
  const auto* check = static_cast<const AVIOInterruptCB*>(input->opaque);
  // Without a check the answer is 0, which lets the read go on.
  return check != nullptr && check->callback != nullptr ? check->callback(check->opaque) : 0;
}

}  // namespace

void forward_interrupts(AVFormatContext* input, const AVIOInterruptCB* check) {
  input->interrupt_callback.callback = &forward;
  input->interrupt_callback.opaque = input;
  set_interrupt_check(input, check);
}

void set_interrupt_check(AVFormatContext* input, const AVIOInterruptCB* check) {
  input->opaque = const_cast<AVIOInterruptCB*>(check);
}

void forget_interrupted_read(AVFormatContext* input) {
  AVIOContext* pb = input != nullptr ? input->pb : nullptr;
  // Other errors, and an end of file without an interruption, stay as they are.
  if (pb == nullptr || pb->error != AVERROR_EXIT) return;
  pb->error = 0;
  pb->eof_reached = 0;
}

}  // namespace mev::svc::multimedia
