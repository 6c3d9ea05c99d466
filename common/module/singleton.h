#pragma once
// The instance pattern of every service class: one function-local static
// per deliverable, created on first use and destroyed at exit.

namespace bo::common {

template <typename T>
class Singleton {
 public:
  static T& instance() {
    static T object;
    return object;
  }

 protected:
  Singleton() = default;
  ~Singleton() = default;
};

}  // namespace bo::common
