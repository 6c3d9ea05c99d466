/*
 * Downloads a material to a file below a given root and lets another thread end the transfer.
 * download checks the address and the target, makes the folder and puts its HTTP client in
 * m_current, where stop can cancel it. m_lock guards that pointer, which has room for one download
 * at a time.
 */
#include "services/gui/datacenter/effect_transfer.h"

#include <cwctype>

#include "common/config/settings_catalogue.h"
#include "common/log/log_manager.h"
#include "common/net/http_client.h"
#include "common/text/text_convert.h"
#include "services/gui/datacenter/effect_paths.h"

namespace {

// Send time-out of the transfers (the request is all they send).
constexpr int kSendTimeoutMs = 5000;

// Only text is lowered, so prefix must be given in lower case.
bool starts_with_no_case(const std::wstring& text, const wchar_t* prefix) {
  for (std::size_t i = 0; prefix[i]; ++i)
    if (i >= text.size() || static_cast<wchar_t>(std::towlower(text[i])) != prefix[i]) return false;
  return true;
}

}  // namespace

bool isWebAddress(const std::wstring& url) {
  return starts_with_no_case(url, L"http://") || starts_with_no_case(url, L"https://");
}

std::wstring materialAddress(const std::wstring& url) {
  namespace settings = bo::config::settings;
  std::wstring from = bo::common::to_wide(std::string(settings::product_base.default_value));
  while (!from.empty() && from.back() == L'/') from.pop_back();
  std::wstring to = bo::common::to_wide(bo::config::setting(settings::product_base));
  while (!to.empty() && to.back() == L'/') to.pop_back();
  for (wchar_t& c : from) c = static_cast<wchar_t>(std::towlower(c));
  if (from.empty() || to.empty() || !starts_with_no_case(url, from.c_str())) return url;
  // Only the whole host: "http://stat.aro.example.other" is another one.
  if (url.size() > from.size() && url[from.size()] != L'/' && url[from.size()] != L'?') return url;
  return to + url.substr(from.size());
}

EffectTransfer::EffectTransfer(int receive_timeout_ms) : m_receiveTimeoutMs(receive_timeout_ms) {}

int EffectTransfer::onProgress(int, int, void* self) {
  return static_cast<EffectTransfer*>(self)->m_stop.load() ? -1 : 0;
}

bool EffectTransfer::download(const std::wstring& url, const std::wstring& path,
                              const std::wstring& root, std::int64_t max_bytes) {
  if (m_stop) return false;
  if (!isWebAddress(url)) {
    bo_log(bo::common::LM_WARNING, "data center: not a web address: %s\n",
           bo::common::to_utf8_string(url).c_str());
    return false;
  }
  const std::size_t slash = path.rfind(L'/');
  if (path.empty() || slash == std::wstring::npos || slash + 1 == path.size() ||
      !effect_paths::staysUnder(root, path)) {
    bo_log(bo::common::LM_WARNING, "data center: download target refused: %s\n",
           bo::common::to_utf8_string(path).c_str());
    return false;
  }
  effect_paths::makeFolder(path.substr(0, slash));

  bo::common::WinInet_Http http;
  // The connect time-out stays the client's own.
  http.set_timeouts(0, kSendTimeoutMs, m_receiveTimeoutMs);
  http.set_save_path(path);
  http.set_progress_callback(&EffectTransfer::onProgress, this);
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // Asked again under the lock: stop sets the flag before it takes the lock, so either this test
    // sees the flag or stop finds m_current and cancels it.
    if (m_stop) return false;
    m_current = &http;
  }
  // Runs without the lock, or stop would wait for the whole transfer.
  const int rc = http.get(materialAddress(url), nullptr, max_bytes);
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // Cleared before http is destroyed, so stop cannot reach a dead client.
    m_current = nullptr;
  }
  return rc == 0;
}

void EffectTransfer::stop() {
  m_stop = true;
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_current) m_current->cancel();
}
