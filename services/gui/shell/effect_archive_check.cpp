#include "services/gui/shell/effect_archive_check.h"

EffectArchiveCheck::EffectArchiveCheck(QObject* parent) : QObject(parent) {}

EffectArchiveCheck::~EffectArchiveCheck() { stop(); }

void EffectArchiveCheck::start(Check check) {
  if (running_.exchange(true)) return;
  if (worker_.joinable()) worker_.join();
  cancel_.store(false);
  worker_ = std::thread([this, check = std::move(check)] {
    const bool pending = check(cancel_);
    if (!cancel_.load()) emit finished(pending);
    running_.store(false);
  });
}

void EffectArchiveCheck::stop() {
  cancel_.store(true);
  if (worker_.joinable()) worker_.join();
  running_.store(false);
}
