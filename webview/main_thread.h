#pragma once
// The one way onto the main (GTK) thread: post a closure to the default main context.
#include <expected>
#include <functional>
#include <future>
#include <string>
#include <type_traits>

namespace wv {

// Marks the calling thread as the main thread and the loop as running (set by Application::run).
void mark_main_thread();
void mark_loop_stopped();
bool is_main_thread();
bool main_loop_running();

// Queues `fn` to run on the main thread. The closure is owned by the GLib source and freed by
// its destroy notify, so a source that never runs leaks nothing. False when no loop will run it.
bool post_to_main(std::function<void()> fn);

inline constexpr char kLoopGone[] = "the event loop is not running";

// Runs `fn` on the main thread and waits for its result. On the main thread itself it runs at
// once, so it never deadlocks there.
template <typename F>
auto run_on_main(F&& fn) -> std::expected<std::invoke_result_t<F>, std::string> {
  using T = std::invoke_result_t<F>;
  if (is_main_thread()) {
    if constexpr (std::is_void_v<T>) {
      fn();
      return {};
    } else {
      return fn();
    }
  }
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  bool posted = post_to_main([promise, fn = std::forward<F>(fn)]() mutable {
    if constexpr (std::is_void_v<T>) {
      fn();
      promise->set_value();
    } else {
      promise->set_value(fn());
    }
  });
  if (!posted) return std::unexpected(kLoopGone);
  // A source dropped without running (loop torn down) breaks the promise instead of hanging.
  try {
    if constexpr (std::is_void_v<T>) {
      future.get();
      return {};
    } else {
      return future.get();
    }
  } catch (const std::future_error&) {
    return std::unexpected(kLoopGone);
  }
}

}  // namespace wv
