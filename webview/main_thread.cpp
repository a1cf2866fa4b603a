#include "webview/main_thread.h"

#include <glib.h>

#include <atomic>
#include <thread>

namespace wv {
namespace {

std::atomic<bool> g_loop_running{false};
std::thread::id g_main_thread_id;  // written once before any other thread of the layer exists

gboolean run_once(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void destroy_closure(gpointer data) {
  delete static_cast<std::function<void()>*>(data);
}

}  // namespace

void mark_main_thread() {
  g_main_thread_id = std::this_thread::get_id();
  g_loop_running.store(true);
}

void mark_loop_stopped() {
  g_loop_running.store(false);
}

bool is_main_thread() {
  return std::this_thread::get_id() == g_main_thread_id;
}

bool main_loop_running() {
  return g_loop_running.load();
}

bool post_to_main(std::function<void()> fn) {
  if (!g_loop_running.load()) return false;
  auto* closure = new std::function<void()>(std::move(fn));
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_once, closure, destroy_closure);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
  return true;
}

}  // namespace wv
