#include "services/multimedia/decoder/reader_progress.h"

#include <atomic>

namespace mev::svc::multimedia {

namespace {

std::atomic<uint64_t> g_work{0};

}  // namespace

void Reader_Progress::note() { g_work.fetch_add(1, std::memory_order_relaxed); }

uint64_t Reader_Progress::count() { return g_work.load(std::memory_order_relaxed); }

}  // namespace mev::svc::multimedia
