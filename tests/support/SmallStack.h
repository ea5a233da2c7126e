// Runs a function on a thread with a small stack (256 KiB), so a test can
// show that work on deep data does not recurse: a recursion a few thousand
// levels deep would overflow it.
#pragma once

#include <pthread.h>

#include <functional>
#include <stdexcept>

namespace quelm::test {

inline void RunOnSmallStack(const std::function<void()>& fn) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t thread;
  auto call = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  const int rc = pthread_create(&thread, &attr, call, const_cast<std::function<void()>*>(&fn));
  pthread_attr_destroy(&attr);
  if (rc != 0) throw std::runtime_error("pthread_create failed");
  pthread_join(thread, nullptr);
}

}  // namespace quelm::test
