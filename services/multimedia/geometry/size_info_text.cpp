/*
 * Builds the JSON text of size limits by looping over four ratios, each without and then with
 * crop.
 */
#include "services/multimedia/geometry/size_info_text.h"

#include <algorithm>

#include <boost/property_tree/ptree.hpp>

#include "common/json/json_put.h"

namespace mev::svc::multimedia {

std::wstring size_info_text(int mode, int video_width, int video_height) {
  using boost::property_tree::wptree;
  const int w = video_width;
  const int h = video_height;
  wptree tree;
  bo::common::json_put_value(tree, L"default_w", w);
  bo::common::json_put_value(tree, L"default_h", h);
  // The engine never marks a project as made from one source.
  bo::common::json_put_value_4(tree, L"b_src_ratio", false);
  wptree list;
  // Without a reference size the list stays empty, which also keeps the ratio's division away from
  // zero.
  if (h > 0 && w >= 1) {
    const float s = static_cast<float>(w) / static_cast<float>(h);
    for (int i = 0; i < 4; ++i) {
      const float r = i == 0 ? s : SIZE_CHOICE_RATIOS[i];
      for (bool crop : {false, true}) {
        int max_h = 1080;
        // Mode 2 does not offer more than the source height. A source 2160 high gives 1080 without
        // crop and 2160 with it.
        if (mode == 2) max_h = crop ? h : std::min(h, 1080);
        const int max_w = static_cast<int>(static_cast<float>(max_h) * r);
        int min_w = 0;
        int min_h = 0;
        // The side that limits the choice inside the source starts from at most 100. For 16:9 in a
        // 1080x1920 source that is the width, giving 100x56.
        if (r <= s) {
          min_h = std::min(h, 100);
          min_w = static_cast<int>(static_cast<float>(min_h) * r);
        } else {
          min_w = std::min(w, 100);
          min_h = static_cast<int>(static_cast<float>(min_w) / r);
        }
        wptree entry;
        bo::common::json_put_value(entry, L"module", mode);
        bo::common::json_put_value(entry, L"ratio", i);
        bo::common::json_put_value_4(entry, L"crop", crop);
        bo::common::json_put_value(entry, L"max_w", max_w);
        bo::common::json_put_value(entry, L"max_h", max_h);
        bo::common::json_put_value(entry, L"min_w", min_w);
        bo::common::json_put_value(entry, L"min_h", min_h);
        // Children with empty keys are how a property tree writes a JSON array.
        list.push_back(std::make_pair(std::wstring(), entry));
      }
    }
  }
  tree.add_child(L"size_info", list);
  return bo::common::json_to_wstring(tree);
}

}  // namespace mev::svc::multimedia
