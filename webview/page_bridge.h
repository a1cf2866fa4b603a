#pragma once
// The page bridge: the script message channel between a window's page API and the application.
// It decodes each message, checks its key and the permission table, and hands the call to the
// layer's own commands or to the application's invoke handler. Main thread only.
#include <string>

typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitWebContext WebKitWebContext;

namespace wv {

class Application;

// Opens the channel for the window `label` on `content`, under the application's handler name.
void connect_page_bridge(Application& app, WebKitUserContentManager* content,
                         const std::string& label);

// Receives the large argument texts that pages send ahead of their calls (uploads.h), at the
// page API's upload address on `context`.
void register_upload_scheme(Application& app, WebKitWebContext* context);

}  // namespace wv
