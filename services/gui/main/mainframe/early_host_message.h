#pragma once
// A host notification for the pages the main frame builds after its first
// paint (works manager, material centre), kept until they exist. The words
// the router receives point into the sender's records and live only as long
// as its call: what the pages read of them is copied here, and handed to
// them again in the router's words when they are built.

#include <memory>
#include <optional>
#include <string>

#include "common/io/memory_buffer.h"
#include "common/user/login_info.h"

class Early_Host_Message {
 public:
  // The router's code and words of the notification; code 0 (login state),
  // 100 (a second-site notice: w1 its buffer, w2 its name, w3 the payload
  // of a "gui.upload" notice) and 101 (a first-site notice: w1 its buffer,
  // w3 its name). gui_notice: w3 is the wide text of a "gui.upload" notice.
  static Early_Host_Message copy(int code, void* w1, void* w2, void* w3, bool gui_notice);

  int code() const { return code_; }
  // The words to hand the pages, pointing into this copy; a word the pages
  // never read is null.
  void* w1() const { return buffer_ ? buffer_.get() : nullptr; }
  void* w2() const;
  void* w3() const;

 private:
  int code_ = 0;
  std::unique_ptr<Memory_Buffer> buffer_;
  std::optional<std::string> name_;
  std::optional<std::wstring> text_;
  std::optional<Login_Info> login_;
};
