#pragma once
// The processor time the calling thread spends on a piece of work: what a
// bound on work counts (the media library's Work_Deadline). A test sizes
// such a bound to the work it lets through on this machine and in this
// build (a sanitizer's build and a busy machine make the same work dearer),
// never to a figure of a quick machine.

#include <chrono>
#include <functional>

namespace aro::test {

std::chrono::milliseconds thread_work(const std::function<void()>& work);

}  // namespace aro::test
