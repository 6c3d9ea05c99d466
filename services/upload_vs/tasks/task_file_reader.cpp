#include "services/upload_vs/tasks/task_file_reader.h"

#include <expat.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

namespace bo::svc::upload {
namespace {

// Deepest element nesting followed, the root counting as 1.
constexpr int MAX_DEPTH = 256;
constexpr std::size_t READ_BLOCK = 64 * 1024;
// Stands in for the root when reading starts again inside the document.
constexpr char STAND_IN_ROOT[] = "<task>";
constexpr int STAND_IN_BYTES = sizeof(STAND_IN_ROOT) - 1;

bool starts_name(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}

Task_File_Item attributes_of(const char** attributes) {
  Task_File_Item item;
  for (const char** a = attributes; a && a[0] && a[1]; a += 2) item.emplace(a[0], a[1]);
  return item;
}

}  // namespace

struct Task_File_Reader::State {
  State(On_Item handler, std::size_t batch_bytes)
      : on_item(std::move(handler)),
        first_batch(std::max<std::size_t>(batch_bytes, 1)),
        batch(first_batch) {}
  ~State() {
    if (parser) XML_ParserFree(parser);
  }

  On_Item on_item;
  XML_Parser parser = nullptr;
  bool parsing = false;  // the parser holds a document that is being read
  // The bytes from window_start on that a new start after an error may
  // need: everything after the last event the parser reported.
  std::string window;
  int64_t window_start = 0;
  int64_t origin = 0;      // where the current document's bytes begin in the file
  int prefix = 0;          // stand-in bytes fed before them
  int64_t consumed = 0;    // the end of the last event
  int64_t parsed_end = 0;  // the bytes up to here went to the parser
  // Bytes gathered before the parser is called. The parser reads a token
  // that is not whole yet again on every call, so while one grows (a long
  // comment or value) the calls come at doubling distances.
  std::size_t first_batch;
  std::size_t batch;
  bool root_seen = false;  // the file's root element has started
  int depth = 0;
  bool in_item = false;
  Task_File_Item item;
  // A root that ended with attributes and no children: read as an item
  // when the file turns out to be a list of items without a root.
  Task_File_Item root_attributes;
  Task_File_Item lone_root;
  bool root_has_children = false;
  bool damaged = false;
  int skipped = 0;
  bool finished = false;

  int64_t position() const {
    return origin + static_cast<int64_t>(XML_GetCurrentByteIndex(parser)) - prefix;
  }
  void mark_consumed() {
    consumed = std::max(consumed, position() + XML_GetCurrentByteCount(parser));
  }

  static void on_start(void* self, const char*, const char** attributes) {
    static_cast<State*>(self)->start(attributes);
  }
  static void on_end(void* self, const char*) { static_cast<State*>(self)->end(); }
  static void on_text(void* self, const char*, int) { static_cast<State*>(self)->mark_consumed(); }
  // Entity declarations are refused: no entity is ever expanded.
  static void on_entity(void* self, const char*, int, const char*, int, const char*, const char*,
                        const char*, const char*) {
    XML_StopParser(static_cast<State*>(self)->parser, XML_FALSE);
  }

  void start(const char** attributes) {
    mark_consumed();
    if (++depth > MAX_DEPTH) {
      XML_StopParser(parser, XML_FALSE);
      return;
    }
    if (depth == 1) {
      root_seen = true;
      root_has_children = false;
      root_attributes = prefix == 0 ? attributes_of(attributes) : Task_File_Item();
      return;
    }
    root_has_children = true;
    if (depth != 2) return;
    in_item = true;
    item = attributes_of(attributes);
  }

  void end() {
    mark_consumed();
    if (depth == 2 && in_item) {
      in_item = false;
      on_item(std::move(item));
    }
    if (depth == 1 && !root_has_children) lone_root = std::move(root_attributes);
    --depth;
  }

  void begin_document(int64_t at) {
    if (!parser) {
      parser = XML_ParserCreate("UTF-8");
    } else {
      XML_ParserReset(parser, "UTF-8");
    }
    XML_SetUserData(parser, this);
    XML_SetElementHandler(parser, &State::on_start, &State::on_end);
    XML_SetCharacterDataHandler(parser, &State::on_text);
    XML_SetEntityDeclHandler(parser, &State::on_entity);
    parsing = true;
    origin = at;
    depth = 0;
    in_item = false;
    // Once the file's root has started, what follows an error lies inside
    // it: a stand-in root keeps the next elements items.
    prefix = root_seen ? STAND_IN_BYTES : 0;
    if (prefix) XML_Parse(parser, STAND_IN_ROOT, STAND_IN_BYTES, XML_FALSE);
  }

  int64_t window_end() const { return window_start + static_cast<int64_t>(window.size()); }

  // Feeds the parser what it has not seen of the window; on an error,
  // reading starts again at the next element.
  void parse(bool final_piece) {
    const int64_t before = consumed;
    const std::size_t offset = static_cast<std::size_t>(parsed_end - window_start);
    parsed_end = window_end();
    if (XML_Parse(parser, window.data() + offset, static_cast<int>(window.size() - offset),
                  final_piece) == XML_STATUS_ERROR) {
      recover(final_piece);
      return;
    }
    batch = consumed > before ? first_batch : std::min<std::size_t>(batch * 2, 1u << 30);
    keep_after(consumed);
  }

  // The current document failed: its item in progress is lost, and reading
  // goes on at the next element after the error.
  void recover(bool final_piece) {
    for (;;) {
      damaged = true;
      if (in_item) ++skipped;
      in_item = false;
      if (!lone_root.empty()) on_item(std::move(lone_root));
      lone_root.clear();
      parsing = false;
      // The next element after the last thing read whole, and always
      // forward. Where the parser reports the error depends on how the
      // bytes came; where its events end does not, so a file reads the
      // same however it is cut into pieces.
      if (start_at_next_element(std::max(consumed, origin + 1), final_piece)) return;
    }
  }

  // Starts a document at the first element from position from on and feeds
  // it the rest of the window; false when that failed (true also when there
  // is no element yet).
  bool start_at_next_element(int64_t from, bool final_piece) {
    const int64_t at = next_element(from);
    if (at < 0) {
      // Nothing to start at yet; a '<' at the very end may begin one.
      keep_after(std::max<int64_t>(window_start, window_end() - 1));
      return true;
    }
    begin_document(at);
    const std::size_t offset = static_cast<std::size_t>(at - window_start);
    parsed_end = window_end();
    if (XML_Parse(parser, window.data() + offset, static_cast<int>(window.size() - offset),
                  final_piece) == XML_STATUS_ERROR) {
      return false;
    }
    keep_after(consumed);
    return true;
  }

  // Where the next element starts in the window, from position from on;
  // -1 when there is none.
  int64_t next_element(int64_t from) const {
    for (std::size_t i = static_cast<std::size_t>(std::max(from, window_start) - window_start);
         i + 1 < window.size(); ++i) {
      if (window[i] == '<' && starts_name(static_cast<unsigned char>(window[i + 1])))
        return window_start + static_cast<int64_t>(i);
    }
    return -1;
  }

  void keep_after(int64_t at) {
    if (at <= window_start) return;
    const auto drop = static_cast<std::size_t>(
        std::min<int64_t>(at - window_start, static_cast<int64_t>(window.size())));
    window.erase(0, drop);
    window_start += static_cast<int64_t>(drop);
  }

  void feed(const char* data, std::size_t length) {
    window.append(data, length);
    if (!parsing && parser) {
      // Looking for the next element after an error.
      search(false);
      return;
    }
    if (!parser) begin_document(0);
    if (static_cast<std::size_t>(window_end() - parsed_end) >= batch) parse(false);
  }

  // After an error that found no element to start at: the next one, maybe
  // in the bytes that came since.
  void search(bool final_piece) {
    if (!start_at_next_element(window_start, final_piece)) recover(final_piece);
  }

  void finish() {
    if (finished) return;
    finished = true;
    if (parsing) {
      parse(true);
    } else if (parser) {
      search(true);
    }
  }
};

Task_File_Reader::Task_File_Reader(On_Item on_item, std::size_t batch_bytes)
    : state_(std::make_unique<State>(std::move(on_item), batch_bytes)) {}

Task_File_Reader::~Task_File_Reader() = default;

void Task_File_Reader::feed(const char* data, std::size_t length) {
  // Pieces the parser takes in one call.
  constexpr std::size_t MAX_PIECE = 1u << 30;
  while (length > 0 && !state_->finished) {
    const std::size_t n = std::min(length, MAX_PIECE);
    state_->feed(data, n);
    data += n;
    length -= n;
  }
}

void Task_File_Reader::finish() { state_->finish(); }

bool Task_File_Reader::damaged() const { return state_->damaged; }

int Task_File_Reader::skipped() const { return state_->skipped; }

Task_File_Items read_task_file_items(const char* data, std::size_t length) {
  Task_File_Items out;
  if (data == nullptr || length == 0) return out;
  Task_File_Reader reader([&](Task_File_Item&& item) { out.items.push_back(std::move(item)); });
  reader.feed(data, length);
  reader.finish();
  out.damaged = reader.damaged();
  out.skipped = reader.skipped();
  return out;
}

Task_File_Read read_task_file(const std::string& path, std::size_t max_bytes,
                              const Task_File_Reader::On_Item& on_item) {
  Task_File_Read out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  out.present = true;
  Task_File_Reader reader([&](Task_File_Item&& item) {
    ++out.items;
    on_item(std::move(item));
  });
  std::vector<char> block(READ_BLOCK);
  std::size_t total = 0;
  bool any = false;
  for (;;) {
    const std::size_t want = std::min(block.size(), max_bytes - total + 1);
    const ssize_t n = ::read(fd, block.data(), want);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::size_t take = static_cast<std::size_t>(n);
    if (total + take > max_bytes) {
      // What lies beyond the cap is not read.
      out.truncated = true;
      take = max_bytes - total;
    }
    if (take > 0) {
      reader.feed(block.data(), take);
      any = true;
    }
    total += take;
    if (out.truncated) break;
  }
  ::close(fd);
  // An empty file is an empty list, not a damaged one.
  if (any) reader.finish();
  out.damaged = reader.damaged() || out.truncated;
  out.skipped = reader.skipped();
  return out;
}

}  // namespace bo::svc::upload
