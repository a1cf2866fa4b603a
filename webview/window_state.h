#pragma once
// The layer's private record of a live window. Main thread only.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "url/url.h"
#include "webview/acl.h"
#include "webview/events.h"
#include "webview/window.h"

namespace wv {

struct WindowState {
  std::string label;
  GtkWidget* window = nullptr;  // owned by GTK as a toplevel; destroyed through gtk_widget_destroy
  WebKitWebView* view = nullptr;         // owned by the window
  bool provisional = false;              // a main-frame load has started and not committed yet
  std::optional<whatwg::Url> committed;  // last committed main-frame address
  std::uint64_t document = 0;            // counts the main frame's committed documents
  // The size last asked of set_size: GTK reports the new size only once the window manager
  // has applied it, which is too late for centring right after a resize.
  std::optional<LogicalSize> requested_size;
  std::optional<LogicalSize> min_size;  // GTK keeps the window at least this large
  EventListeners listeners;             // of the page's current document
  std::vector<std::function<void(WindowEvent)>> event_listeners;
  PermissionPolicy permission_policy;  // none: the engine's default answers every request

  PageOrigin origin() const;
};

}  // namespace wv
