/*
 * Runs one check on a thread and polls for its end: a timer started with the worker calls
 * collect(), which joins it and emits the answer.
 */
#include "services/gui/shell/effect_archive_check.h"

namespace {

constexpr int kPollMs = 10;

}  // namespace

EffectArchiveCheck::EffectArchiveCheck(QObject* parent) : QObject(parent) {
  poll_.setInterval(kPollMs);
  connect(&poll_, &QTimer::timeout, this, &EffectArchiveCheck::collect);
}

EffectArchiveCheck::~EffectArchiveCheck() { stop(); }

void EffectArchiveCheck::start(Check check) {
  if (worker_.joinable()) return;
  cancel_.store(false);
  done_.store(false);
  worker_ = std::thread([this, check = std::move(check)] {
    // The answer is stored before done_, so collect(), seeing done_ set, reads the final value.
    pending_.store(check(cancel_));
    done_.store(true);
  });
  poll_.start();
}

void EffectArchiveCheck::collect() {
  if (!done_.load()) return;
  poll_.stop();
  worker_.join();
  if (!cancel_.load()) emit finished(pending_.load());
}

void EffectArchiveCheck::stop() {
  cancel_.store(true);
  poll_.stop();
  if (worker_.joinable()) worker_.join();
}
