#pragma once
// Hands the memory a project held back once nothing holds it any more
// (after a clear, after a save): the decoder pool's spare decoders beyond
// its prepared number are deleted, then the allocator returns its free
// pages to the system.

namespace mev::svc::multimedia {

void give_back_memory();

}  // namespace mev::svc::multimedia
