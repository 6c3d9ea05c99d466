#pragma once
// Interrupt checks of an input that can change hands once opened.
//
// The media library copies an input's interrupt callback into the file it
// opens, so a callback set on the input later never reaches the file's
// reads. An input prepared here before it is opened forwards every check,
// of its own and of its file alike, to the check its present owner sets:
//
//   AVIOInterruptCB check{&deadline_passed, &deadline};
//   forward_interrupts(input, &check);   // before avformat_open_input
//   ...
//   set_interrupt_check(input, nullptr); // before the check's owner goes
//   set_interrupt_check(input, &next_owners_check);
//
// The check is kept in the input's opaque field (the library's field for
// its user), which must not serve anything else.

struct AVFormatContext;
struct AVIOInterruptCB;

namespace mev::svc::multimedia {

// Sets the input's interrupt callback to the forwarder and its check to
// check (null: never interrupted).
void forward_interrupts(AVFormatContext* input, const AVIOInterruptCB* check);
// The check the forwarder asks from now on; the caller keeps it alive as
// long as it is set.
void set_interrupt_check(AVFormatContext* input, const AVIOInterruptCB* check);

// A read the check cut short leaves the input's byte reader as at the end of
// the file, with the interruption as its error: every later move forward
// within its reach (the next packet of an MP4's index, a seek to the next
// key picture) then fails, until a seek far away. Called before the input
// is read again; an input not interrupted is left as it is.
void forget_interrupted_read(AVFormatContext* input);

}  // namespace mev::svc::multimedia
