/*
 * Supplies the 32 × 32 application icon by decoding the embedded PNG asset through a pixbuf loader
 * and scaling it. A solid-colour square is used instead when the asset is missing or fails to
 * decode or scale. write_tray_icon saves such a pixbuf as a PNG file in a directory for the tray.
 */
#include "shell/app_icon.h"

#include "infrastructure/assets/asset_server.h"
#include "infrastructure/assets/asset_table.h"

GdkPixbuf* load_app_icon() {
  if (const EmbeddedAsset* a = find_asset("/assets/icon.png")) {
    if (auto bytes = asset_contents(*a)) {
      GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
      bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes->data()), bytes->size(),
                                        nullptr);
      // The loader is closed even after a failed write so it finishes. The result is true only if
      // both writing and closing succeeded.
      ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
      GdkPixbuf* full = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
      // The decoded pixbuf belongs to the loader. The scaled copy is a new reference, so it
      // outlives the unref just below.
      GdkPixbuf* scaled = full ? gdk_pixbuf_scale_simple(full, 32, 32, GDK_INTERP_BILINEAR) : nullptr;
      g_object_unref(loader);
      if (scaled) return scaled;
    }
  }
  GdkPixbuf* icon = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 32, 32);
  gdk_pixbuf_fill(icon, 0x1f8a70ff);  // the brand green
  return icon;
}

bool write_tray_icon(GdkPixbuf* icon, const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // A failure to create the directory is not reported on its own. The save then fails and returns
  // false.
  return gdk_pixbuf_save(icon, (dir / "parlivo.png").c_str(), "png", nullptr, nullptr);
}
