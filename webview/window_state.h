#pragma once
// The layer's private record of a live window. Main thread only.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "webview/acl.h"
#include "webview/url.h"
#include "webview/window.h"

namespace wv {

struct WindowState {
  std::string label;
  GtkWidget* window = nullptr;  // owned by GTK as a toplevel; destroyed through gtk_widget_destroy
  WebKitWebView* view = nullptr;  // owned by the window
  bool provisional = false;       // a main-frame load has started and not committed yet
  std::optional<Url> committed;   // last committed main-frame address
  // The size last asked of set_size: GTK reports the new size only once the window manager
  // has applied it, which is too late for centring right after a resize.
  std::optional<LogicalSize> requested_size;
  std::optional<LogicalSize> min_size;  // GTK keeps the window at least this large
  std::map<std::string, std::set<std::uint64_t>> listeners;  // event -> listener ids of the page
  std::vector<std::function<void(WindowEvent)>> event_listeners;

  PageOrigin origin() const;
};

}  // namespace wv
