#include "webview/main_thread.h"

#include <glib.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace wv {
namespace {

std::thread::id g_main_thread_id;  // written once before any other thread of the layer exists

// Guards the running flag together with the sources not yet run, so that stopping the loop
// can drop every queued closure: a waiter in run_on_main then sees a broken promise instead of
// waiting forever.
std::mutex g_sources_mutex;
bool g_loop_running = false;
std::set<GSource*> g_pending;

void forget(GSource* source) {
  std::lock_guard lock(g_sources_mutex);
  if (g_pending.erase(source)) g_source_unref(source);
}

gboolean run_once(gpointer data) {
  if (GSource* self = g_main_current_source()) forget(self);
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void destroy_closure(gpointer data) {
  delete static_cast<std::function<void()>*>(data);
}

}  // namespace

void mark_main_thread() {
  g_main_thread_id = std::this_thread::get_id();
  std::lock_guard lock(g_sources_mutex);
  g_loop_running = true;
}

void mark_loop_stopped() {
  std::vector<GSource*> dropped;
  {
    std::lock_guard lock(g_sources_mutex);
    g_loop_running = false;
    dropped.assign(g_pending.begin(), g_pending.end());
    g_pending.clear();
  }
  for (GSource* source : dropped) {
    g_source_destroy(source);  // frees the closure through its destroy notify
    g_source_unref(source);
  }
}

bool is_main_thread() {
  return std::this_thread::get_id() == g_main_thread_id;
}

bool main_loop_running() {
  std::lock_guard lock(g_sources_mutex);
  return g_loop_running;
}

bool post_to_main(std::function<void()> fn) {
  auto* closure = new std::function<void()>(std::move(fn));
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_once, closure, destroy_closure);
  {
    std::lock_guard lock(g_sources_mutex);
    if (!g_loop_running) {
      g_source_unref(source);  // frees the closure
      return false;
    }
    g_pending.insert(g_source_ref(source));
    g_source_attach(source, g_main_context_default());
  }
  g_source_unref(source);
  return true;
}

}  // namespace wv
