// A helper process of the download tests:
//   datacenter_child <url> <path> <effects folder>
// downloads url into path the way the data centre does, then exits; the
// tests kill it in the middle.

#include <cstdio>
#include <string>

#include "common/text/text_convert.h"
#include "services/gui/datacenter/effect_transfer.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  EffectTransfer transfer;
  const bool ok = transfer.download(bo::common::to_wide(argv[1]), bo::common::to_wide(argv[2]),
                                    bo::common::to_wide(argv[3]), 0);
  std::printf("%s\n", ok ? "done" : "failed");
  return ok ? 0 : 1;
}
