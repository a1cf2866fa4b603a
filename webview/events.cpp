/*
 * Keeps track of which page listeners want which event, and delivers events to them. The listen
 * and unlisten commands edit a window's table, and emit reads those tables on the main thread to
 * pick the windows that get the script.
 */
#include "webview/events.h"

#include <webkit2/webkit2.h>

#include "webview/application.h"
#include "webview/main_thread.h"
#include "webview/page_api.h"
#include "webview/window_state.h"

namespace wv {

// Returning true means the call has been answered, with an error or with the id; false leaves its
// resolver untouched.
bool handle_event_command(Invoke& call, EventListeners& listeners) {
  const bool listen = call.command == kListenCommand.name;
  if (!listen && call.command != kUnlistenCommand.name) return false;
  auto answer = [&call](CommandResult result) {
    call.resolver.resolve(std::move(result));
    return true;
  };
  ArgReader reader(call);
  auto event = reader.string("event");
  if (!event) return answer(std::unexpected(event.error()));
  auto id = reader.opt_u64(listen ? "handler" : "eventId");
  if (!id) return answer(std::unexpected(id.error()));
  if (!*id) return answer(std::unexpected("invalid args: missing listener id"));
  if (listen) {
    listeners[*event].insert(**id);
  } else {
    // Erasing an unknown id changes nothing and still succeeds. The event's set may stay behind
    // empty, which is why emit also tests for empty sets.
    listeners[*event].erase(**id);
  }
  return answer(Json(**id));
}

void Application::emit(std::string event, Json payload) {
  post_to_main([this, event = std::move(event), payload = std::move(payload)] {
    // Built once, as the same text serves every window.
    std::string script = event_delivery_script(config_.page_api, ipc_key_, page_json(Json(event)),
                                               page_json(payload));
    for (auto& [label, w] : windows_) {
      auto it = w->listeners.find(event);
      if (it == w->listeners.end() || it->second.empty()) continue;
      webkit_web_view_evaluate_javascript(w->view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                          nullptr, nullptr);
    }
  });
}

}  // namespace wv
