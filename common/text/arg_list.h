#pragma once
// An argument vector: a count and count + 1 pointers to NUL-terminated
// texts, the last one null. When owns is set the array and each text were
// allocated by the record and are freed by it.

namespace bo::utils {

class Arg_List {
 public:
  Arg_List() = default;
  // Splits text as parse does.
  explicit Arg_List(const char* text);
  // Wraps a caller's vector without owning it.
  Arg_List(int argc, char** argv) : count(argc), arguments(argv), owns(0) {}
  Arg_List(const Arg_List&) = delete;
  Arg_List& operator=(const Arg_List&) = delete;
  ~Arg_List();

  // Splits text at " \t\r\n" into separately allocated copies the record
  // owns, dropping what it held before; returns the count. A null text or
  // one without words gives 0 and no array.
  int parse(const char* text);

  int count = 0;
  char** arguments = nullptr;
  int owns = 0;

 private:
  void clear();
};

}  // namespace bo::utils
