#pragma once
// The async runtime: worker threads for asynchronous commands, plus a larger pool for blocking
// work. Answers travel back to the main thread through post_to_main.
#include <glib.h>

#include <functional>
#include <future>
#include <memory>
#include <type_traits>

#include "webview/main_thread.h"

namespace wv {

class Runtime {
 public:
  Runtime();
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Runs `task` on a worker thread; nothing waits for it.
  void spawn(std::function<void()> task);
  // Runs `task` on the blocking pool; nothing waits for it.
  void spawn_blocking(std::function<void()> task);

  // Runs `fn` on the blocking pool and waits for its result. Worker threads only: on the main
  // thread a task that needs the main thread would never finish.
  template <typename F>
  auto block_on(F&& fn) -> std::invoke_result_t<F> {
    using T = std::invoke_result_t<F>;
    g_assert(!is_main_thread());
    auto task = std::make_shared<std::packaged_task<T()>>(std::forward<F>(fn));
    auto future = task->get_future();
    spawn_blocking([task] { (*task)(); });
    return future.get();
  }

 private:
  GThreadPool* workers_;
  GThreadPool* blocking_;
};

}  // namespace wv
