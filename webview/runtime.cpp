/*
 * Runs closures off the calling thread on two GLib thread pools, a small one for ordinary tasks
 * and a larger one for tasks that block, so that waiting tasks don't use up the workers.
 */
#include "webview/runtime.h"

#include <cstdio>
#include <cstdlib>

#include "common/fatal.h"
#include "common/glib_ptr.h"

namespace wv {
namespace {

constexpr int kWorkers = 4;
constexpr int kBlockingThreads = 64;

void run_task(gpointer data, gpointer) {
  // Takes ownership back from the raw pointer that push released, so the closure is freed once it
  // has run.
  std::unique_ptr<std::function<void()>> task(static_cast<std::function<void()>*>(data));
  (*task)();
}

GThreadPool* make_pool(int threads) {
  vesko::GErrorOut err;
  GThreadPool* pool = g_thread_pool_new(run_task, nullptr, threads, FALSE, err.out());
  if (!pool) {
    vesko::fatal(std::string("unable to start the async runtime: ") + err.message());
  }
  return pool;
}

void push(GThreadPool* pool, std::function<void()> task) {
  auto* owned = new std::function<void()>(std::move(task));
  vesko::GErrorOut err;
  if (!g_thread_pool_push(pool, owned, err.out())) {
    delete owned;
    vesko::fatal(std::string("unable to queue a task: ") + err.message());
  }
}

}  // namespace

Runtime::Runtime() : workers_(make_pool(kWorkers)), blocking_(make_pool(kBlockingThreads)) {}

Runtime::~Runtime() {
  // FALSE and TRUE let queued tasks finish and wait for them. The workers drain first, while the
  // blocking pool still accepts tasks they may push.
  g_thread_pool_free(workers_, FALSE, TRUE);
  g_thread_pool_free(blocking_, FALSE, TRUE);
}

void Runtime::spawn(std::function<void()> task) {
  push(workers_, std::move(task));
}

void Runtime::spawn_blocking(std::function<void()> task) {
  push(blocking_, std::move(task));
}

}  // namespace wv
