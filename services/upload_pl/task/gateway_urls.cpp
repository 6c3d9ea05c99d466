#include "services/upload_pl/task/gateway_urls.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace mev::svc::upload_pl {
namespace {

// A gateway hands out few sets; a handful of the latest covers a list.
constexpr std::size_t k_kept = 8;

std::mutex g_lock;
std::vector<std::shared_ptr<const Gateway_Urls>> g_latest;

}  // namespace

std::shared_ptr<const Gateway_Urls> Gateway_Urls::shared(Gateway_Urls urls) {
  static const auto empty = std::make_shared<const Gateway_Urls>();
  if (urls == *empty) return empty;
  std::lock_guard<std::mutex> guard(g_lock);
  const auto it = std::find_if(g_latest.begin(), g_latest.end(),
                               [&urls](const auto& kept) { return *kept == urls; });
  if (it != g_latest.end()) {
    // The one found goes to the front, the others stay in their order.
    std::rotate(g_latest.begin(), it, it + 1);
    return g_latest.front();
  }
  auto made = std::make_shared<const Gateway_Urls>(std::move(urls));
  g_latest.insert(g_latest.begin(), made);
  if (g_latest.size() > k_kept) g_latest.pop_back();
  return made;
}

}  // namespace mev::svc::upload_pl
