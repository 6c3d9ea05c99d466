// Feeds arbitrary bytes to every reader of the second-site piece gateway's
// answers, and to the socket forms' URL split. A usable progress answer
// always fits the file; an answer never both succeeds and stores a code.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "services/upload_pl/gateway/gateway_answers.h"

namespace {

using namespace mev::svc::upload_pl;

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  // The first eight bytes give the file size the answers are judged against.
  uint64_t file_size = 0;
  for (int i = 0; i < 8; ++i) file_size = (file_size << 8) | data[i];
  const std::string body(reinterpret_cast<const char*>(data) + 8, size - 8);

  const Upreq_Answer upreq = read_upreq_answer(body);
  check(upreq.code == 0 ? !upreq.token.empty() && upreq.item_id != 0 : upreq.token.empty());

  const Progress_Answer progress = read_progress_answer(body, file_size);
  if (progress.kind == Progress_Answer::Kind::pieces ||
      progress.kind == Progress_Answer::Kind::all_sent) {
    check(progress.piece_size > 0);
    check(progress.bitmap.size() == piece_count(file_size, progress.piece_size));
  }

  read_md5query_answer(body);
  for (auto read : {read_finish_answer, read_isfinish_answer, read_piece_answer}) {
    const Call_Outcome o = read(body);
    check(!(o.ok && o.code != 0));
  }

  std::string host, path;
  uint16_t port = 0;
  if (split_upload_url(body, host, port, path)) {
    check(!host.empty() && port != 0 && path.size() > 1 && path[0] == '/');
  }
  return 0;
}
