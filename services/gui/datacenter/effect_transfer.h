#pragma once
// One download of the data centre's threads at a time, into a file under
// the effects folder (addresses on the product server go to the
// deployment's product_base): http or verified https, a size cap, the thread's
// send and receive time-outs. The body lands in a temporary file that
// becomes the target only when it arrived whole. stop() (any thread) ends
// the running transfer at once and refuses every later one, so that a
// closing program never waits for a stalled server.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace bo::common {
class WinInet_Http;
}

class EffectTransfer {
 public:
  explicit EffectTransfer(int receive_timeout_ms = 5000);

  // url into path (which must lie under root; its folder is made when
  // missing); true when the whole body arrived with a 2xx status.
  bool download(const std::wstring& url, const std::wstring& path, const std::wstring& root,
                std::int64_t max_bytes);

  void stop();
  bool stopped() const { return m_stop.load(); }

 private:
  static int onProgress(int kind, int value, void* self);

  int m_receiveTimeoutMs;
  std::atomic<bool> m_stop{false};
  std::mutex m_lock;  // guards m_current
  bo::common::WinInet_Http* m_current = nullptr;
};

// True for "http://" and "https://" addresses (the scheme in any case).
bool isWebAddress(const std::wstring& url);

// Where a material address of a catalogue is fetched from: an address on
// the product server's default base (as a pack names its materials) goes
// to the deployment's product_base instead; any other stays as it is.
std::wstring materialAddress(const std::wstring& url);
