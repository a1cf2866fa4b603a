#pragma once
// Owners for GLib/GObject handles: one alias per kind, nobody unrefs by hand.
#include <glib-object.h>
#include <glib.h>

#include <memory>

namespace vesko {

struct GObjectUnref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
struct GFree {
  void operator()(gpointer p) const { g_free(p); }
};
struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
struct GBytesUnref {
  void operator()(GBytes* b) const { g_bytes_unref(b); }
};
struct GVariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
struct GHashTableUnref {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct GListFreeFull {
  void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};
struct GStrvFree {
  void operator()(gchar** v) const { g_strfreev(v); }
};

template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;
using GCharPtr = std::unique_ptr<gchar, GFree>;
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;
using GHashTablePtr = std::unique_ptr<GHashTable, GHashTableUnref>;
using GObjectListPtr = std::unique_ptr<GList, GListFreeFull>;
using GStrvPtr = std::unique_ptr<gchar*, GStrvFree>;

// Collects a GError out-parameter into an owner: `GErrorOut err; f(..., err.out());`.
class GErrorOut {
 public:
  GError** out() { return &raw_; }
  ~GErrorOut() {
    if (raw_) g_error_free(raw_);
  }
  explicit operator bool() const { return raw_ != nullptr; }
  const char* message() const { return raw_ ? raw_->message : ""; }
  const GError* get() const { return raw_; }

 private:
  GError* raw_ = nullptr;
};

}  // namespace vesko
