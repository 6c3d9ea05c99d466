// Second process of the peer block tests.
//   peer_probe <block name> <result file> [peer id hex]
// Opens the block, writes "open=<result> peer=<peer id hex> filler=<pid>"
// to the result file (after writing the given peer id, when there is one)
// and keeps the block open until killed.

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "common/peer/peer_block_layout.h"
#include "common/peer/peer_identity.h"
#include "common/peer/peer_share_block.h"
#include "common/text/text_helpers.h"

int main(int argc, char** argv) {
  if (argc < 3) return 100;
  bo::common::PeerShareBlock block(argv[1]);
  int rc = block.open();
  uint8_t peer[20] = {};
  block.read_peer(peer, nullptr);
  std::string seen = bo::utils::hex_encode(peer, 20);
  if (argc >= 4) {
    uint8_t mine[20] = {};
    bo::utils::hex_to_bytes(argv[3], mine);
    block.set_peer_id(mine, ::getpid());
  }
  uint32_t filler = 0;
  std::ifstream raw(std::string("/dev/shm") + argv[1], std::ios::binary);
  raw.seekg(bo::common::peer_block::FILLER_PID);
  raw.read(reinterpret_cast<char*>(&filler), sizeof filler);

  std::string temp = std::string(argv[2]) + ".part";
  {
    std::ofstream out(temp, std::ios::trunc);
    out << "open=" << rc << " peer=" << seen << " filler=" << filler;
  }
  std::rename(temp.c_str(), argv[2]);
  for (;;) ::pause();
}
