/*
 * Fills a response with a computed pattern, block by block as the server asks for it, so a large
 * body needs only a small buffer.
 */
#include "tools/sitesim/routes.h"

#include <algorithm>

namespace sitesim {

void set_pattern_body(httplib::Response& res, std::uint64_t size, const std::string& content_type) {
  if (size == 0) {
    // A provider of no length would never end.
    res.set_content("", content_type);
    return;
  }
  res.set_content_provider(static_cast<std::size_t>(size), content_type,
                           [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             char block[16384];
                             // A longer request is answered in part; the server asks again from
                             // the new offset, and the pattern continues because it depends on
                             // position alone.
                             std::size_t n = std::min(length, sizeof(block));
                             for (std::size_t i = 0; i < n; ++i)
                               block[i] = pattern_byte(offset + i);
                             return sink.write(block, n);
                           });
}

}  // namespace sitesim
