/*
 * Deep-copies the words a kept notification needs, chosen by its code, and gives them back as
 * untyped pointers. copy() fills only the members its code uses; the accessors return null for the
 * rest. The pointers last no longer than the object.
 */
#include "services/gui/main/mainframe/early_host_message.h"

#include <algorithm>

namespace {

std::unique_ptr<Memory_Buffer> copy_buffer(void* word) {
  if (!word) return nullptr;
  return std::make_unique<Memory_Buffer>(*static_cast<const Memory_Buffer*>(word));
}

std::optional<std::string> copy_name(void* word) {
  // Null and empty stay apart: null gives no value and later a null word, "" gives an empty
  // string.
  if (!word) return std::nullopt;
  return std::string(static_cast<const char*>(word));
}

}  // namespace

Early_Host_Message Early_Host_Message::copy(int code, void* w1, void* w2, void* w3,
                                            bool gui_notice) {
  Early_Host_Message m;
  m.code_ = code;
  switch (code) {
    case 0:
      if (w3) {
        m.login_ = *static_cast<const Login_Info*>(w3);
        // The pages never read it: the copy does not keep it.
        std::fill(m.login_->password.begin(), m.login_->password.end(), '\0');
        // Comes after the overwrite, because clearing alone can leave the old characters in the
        // string's storage.
        m.login_->password.clear();
      }
      break;
    case 100:
      m.name_ = copy_name(w2);
      if (gui_notice) {
        // The buffer of a json notice is its reply, which the pages never read.
        if (w3) m.text_ = std::wstring(static_cast<const wchar_t*>(w3));
      } else {
        m.buffer_ = copy_buffer(w1);
      }
      break;
    case 101:
      m.buffer_ = copy_buffer(w1);
      m.name_ = copy_name(w3);
      break;
    default: break;
  }
  return m;
}

void* Early_Host_Message::w2() const {
  if (code_ == 100 && name_) return const_cast<char*>(name_->c_str());
  return nullptr;
}

void* Early_Host_Message::w3() const {
  if (code_ == 0 && login_) return const_cast<Login_Info*>(&*login_);
  if (code_ == 100 && text_) return const_cast<wchar_t*>(text_->c_str());
  if (code_ == 101 && name_) return const_cast<char*>(name_->c_str());
  return nullptr;
}
