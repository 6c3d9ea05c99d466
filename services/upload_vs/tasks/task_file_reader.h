#pragma once
// Reading the items of a task file as a stream, also from a damaged one:
// the bytes go through the XML parser piece by piece and every item is
// handed over as soon as it is whole, so a file of any length costs a
// block and one item of memory. Where the document is damaged, the damaged
// item is skipped and reading starts again at the next element, so the
// items after it still load; a document that parses whole gives exactly
// its root's children.

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace bo::svc::upload {

using Task_File_Item = std::map<std::string, std::string>;  // an item's attributes

class Task_File_Reader {
 public:
  using On_Item = std::function<void(Task_File_Item&& item)>;

  // The parser is called once batch_bytes have come (and at the end).
  explicit Task_File_Reader(On_Item on_item, std::size_t batch_bytes = 64 * 1024);
  ~Task_File_Reader();
  Task_File_Reader(const Task_File_Reader&) = delete;
  Task_File_Reader& operator=(const Task_File_Reader&) = delete;

  // The next bytes of the file.
  void feed(const char* data, std::size_t length);
  // The end of the file (or of what is read of it).
  void finish();

  bool damaged() const;  // the document did not parse whole
  int skipped() const;   // items that could not be read

  struct State;

 private:
  std::unique_ptr<State> state_;
};

struct Task_File_Items {
  std::vector<Task_File_Item> items;
  bool damaged = false;
  int skipped = 0;
};

// The items of a whole file in memory.
Task_File_Items read_task_file_items(const char* data, std::size_t length);

struct Task_File_Read {
  bool present = false;    // the file exists and could be opened
  bool damaged = false;    // not whole, or longer than the cap
  bool truncated = false;  // longer than the cap: the rest was not read
  int skipped = 0;
  std::size_t items = 0;
};

// Reads the file at path as a stream of at most max_bytes, handing over
// each whole item.
Task_File_Read read_task_file(const std::string& path, std::size_t max_bytes,
                              const Task_File_Reader::On_Item& on_item);

}  // namespace bo::svc::upload
