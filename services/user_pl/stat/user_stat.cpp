/*
 * Gathers sign-in counts and detail lines in memory until a collector takes them as records.
 * count_signin adds to both, and collect appends them to the given stream and drops just what the
 * stream accepted, so a collect that failed part way can be repeated. One lock covers both calls,
 * so events and collects may come from different threads.
 */
#include "services/user_pl/stat/user_stat.h"

#include <algorithm>
#include <charconv>
#include <iterator>

#include "common/stat/stat_record.h"

namespace mev::svc::user_pl {
namespace {

constexpr char VERSION_TEXT[] = "2.0.1.1200";
constexpr char SUMMARY_RECORD[] = "mev-user-signin";
constexpr char DETAIL_RECORD[] = "mev-user-signin-detail";

// Positions in counters_. Nothing here raises 2, 4 or 6, yet collect writes all seven numbers, so
// these three go out as zeros and the later columns keep their places.
enum Counter { ATTEMPTS = 0, SUCCESSES = 1, SUCCESSES_AGAIN = 3, FAILURES = 5 };

void append_number(std::string& line, int n) {
  char text[16];
  auto [end, ec] = std::to_chars(text, text + sizeof(text), n);
  line.append(text, end);
}

void append_text(std::string& line, const std::string& text) {
  line += text.empty() ? std::string("-") : text;
}

}  // namespace

User_Stat::~User_Stat() = default;

void User_Stat::count_signin(int type, const Login_Info& record) {
  std::lock_guard<std::mutex> guard(lock_);
  switch (type) {
    case ATTEMPT: ++counters_[ATTEMPTS]; break;
    case SUCCESS:
      ++counters_[SUCCESSES];
      ++counters_[SUCCESSES_AGAIN];
      details_.push_back(format_detail(record));
      break;
    case FAILURE:
      ++counters_[FAILURES];
      details_.push_back(format_detail(record));
      break;
    default: break;
  }
}

std::string User_Stat::format_detail(const Login_Info& record) {
  std::string line = VERSION_TEXT;
  line += '\t';
  append_number(line, record.token_error);
  line += "\t-\t";
  append_text(line, record.vpid);
  line += '\t';
  append_text(line, record.plid);
  line += '\t';
  append_text(line, record.user_id);
  return line;
}

int User_Stat::collect(Memory_Buffer* stream) {
  if (stream == nullptr) return -1;
  std::lock_guard<std::mutex> guard(lock_);
  // A success or failure alone is enough for a summary, with no attempt counted before it.
  if (counters_[ATTEMPTS] + counters_[FAILURES] + counters_[SUCCESSES] > 0) {
    std::string line = VERSION_TEXT;
    for (const int n : counters_) {
      line += '\t';
      append_number(line, n);
    }
    if (!bo::common::append_stat_record(stream, SUMMARY_RECORD, line)) return -1;
    // Reached after the append succeeded; the return above leaves counters and details untouched
    // for the next collect.
    std::fill(std::begin(counters_), std::end(counters_), 0);
  }
  std::size_t written = 0;
  for (; written < details_.size(); ++written) {
    if (!bo::common::append_stat_record(stream, DETAIL_RECORD, details_[written])) break;
  }
  // Drops the written front part: with three lines and a refusal at the third, written is 2, the
  // third line stays and the result is -1.
  details_.erase(details_.begin(), details_.begin() + static_cast<std::ptrdiff_t>(written));
  return details_.empty() ? 0 : -1;
}

}  // namespace mev::svc::user_pl
