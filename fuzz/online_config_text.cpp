// Feeds arbitrary bytes to the online configuration's section walk and to
// the allow-list filter of each body. Every section read must lie inside
// the text, the walk must stop at its section limit, and a filtered body
// must be a JSON object holding only allowed keys.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/basic/online_config_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  static const mev::svc::basic::Online_Allow_List allow("basic:*;gui:close_for_exit,skin");
  std::size_t bytes = 0;
  const std::size_t seen =
      mev::svc::basic::walk_sections(text, [&](const mev::svc::basic::Config_Section& section) {
        bytes += section.body.size();
        if (section.body.find('[') != std::string::npos) std::abort();
        for (const std::string& piece : section.pieces)
          if (piece.empty() || piece.find(' ') != std::string::npos) std::abort();
        const std::string module = section.pieces.empty() ? "" : section.pieces[0];
        const auto filtered = mev::svc::basic::filter_section_body(section.body, module, allow);
        if (!filtered) return;
        if (filtered->json.empty() || filtered->json.front() != '{') std::abort();
        if (filtered->json.find("\"autorun\"") != std::string::npos) std::abort();
      });
  if (seen > mev::svc::basic::k_max_sections || bytes > size) std::abort();
  return 0;
}
