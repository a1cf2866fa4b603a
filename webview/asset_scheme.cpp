/*
 * Answers requests for the local scheme from the application's lookup. Registration ties the
 * handler to a web context; each request then goes from path to lookup to a stream, or ends in a
 * not-found error.
 */
#include "webview/asset_scheme.h"

#include <webkit2/webkit2.h>

#include "common/glib_ptr.h"
#include "webview/string_stream.h"

namespace wv {
namespace {

using vesko::GErrorPtr;
using vesko::GObjectPtr;

// Suffixes are compared case-sensitively, and anything unlisted is HTML: "/app.js" gives
// text/javascript, "/" gives text/html.
const char* mime_type(std::string_view path) {
  if (path.ends_with(".js")) return "text/javascript";
  if (path.ends_with(".css")) return "text/css";
  if (path.ends_with(".png")) return "image/png";
  if (path.ends_with(".svg")) return "image/svg+xml";
  return "text/html";
}

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  const auto* lookup = static_cast<const AssetLookup*>(data);
  const gchar* path = webkit_uri_scheme_request_get_path(request);
  std::optional<std::string> body;
  // Calling an empty std::function would throw, so a missing lookup counts as a missing asset. A
  // body also implies a non-null path, which mime_type needs below.
  if (path && *lookup) body = (*lookup)(path);
  if (!body) {
    GErrorPtr err(
        g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not found: %s", path ? path : ""));
    webkit_uri_scheme_request_finish_error(request, err.get());
    return;
  }
  // Read the size first: the next line moves the body away.
  gint64 size = static_cast<gint64>(body->size());
  GObjectPtr<GInputStream> stream = string_stream(std::move(*body));
  webkit_uri_scheme_request_finish(request, stream.get(), size, mime_type(path));
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, const AssetLookup* lookup) {
  std::string scheme(kAssetScheme);
  // The const_cast only fits the untyped data pointer; serve_asset turns it back to const.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_asset,
                                         const_cast<AssetLookup*>(lookup), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  // Local: a remote page can neither load nor navigate to the pages that hold local rights.
  webkit_security_manager_register_uri_scheme_as_local(security, scheme.c_str());
}

}  // namespace wv
