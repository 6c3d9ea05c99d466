#pragma once
// The effect-usage report: after an encoding has started, the makers'
// statistics service hears which theme, colour filter, border and overlays
// the project used. The effect store fills an Effect_Usage (under its own
// lock) and hands it here; the music is not reported.

#include <optional>
#include <string>
#include <vector>

namespace mev::svc::multimedia {

struct Effect_Usage {
  struct Overlay {
    std::wstring uuid;
    int effect_type = 0;  // 510 subtitle, 520 animation, 530 sound, 550 decoration
  };

  // Set when the project has that effect.
  std::optional<std::wstring> theme_uuid;
  std::optional<std::wstring> color_uuid;
  std::optional<std::wstring> border_uuid;
  // In overlay id order.
  std::vector<Overlay> overlays;

  bool empty() const { return !theme_uuid && !color_uuid && !border_uuid && overlays.empty(); }
};

inline constexpr char EFFECT_REPORT_PATH[] = "/aro/stat/effect";
inline constexpr char EFFECT_REPORT_VERSION[] = "2.0.1.1200";

// The "module" word of an overlay type; empty for types that carry none.
std::string effect_module_of(int effect_type);

// The report's JSON text (UTF-8, every value a string); peer_id is the
// machine's peer id as 40 uppercase hex digits, or empty when unknown.
std::string effect_report_body(const Effect_Usage& usage, const std::string& peer_id);

// "product_base" + the report path.
std::string effect_report_url();

// Posts the report when there is something to report. The answer is not
// read and a failure only logged: 0 when the server answered (whatever it
// answered), 1 when there was nothing to send, -1 when the report did not
// reach the server. Callers need not look at the result.
// Runs on the caller's thread (a transfer is bounded by the web caller's
// time-outs and attempts).
int send_effect_report(const Effect_Usage& usage, const std::string& peer_id);
// The same with the peer id read from the shared peer block.
int send_effect_report(const Effect_Usage& usage);

// The machine's peer id as 40 uppercase hex digits; empty when the shared
// peer block cannot be read.
std::string machine_peer_id();

}  // namespace mev::svc::multimedia
