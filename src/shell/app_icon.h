#pragma once
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <filesystem>

// The application icon at 32 x 32 from the embedded interface (a drawn
// placeholder when the interface has none); the caller owns the reference.
GdkPixbuf* load_app_icon();
// Writes the icon as "<dir>/parlivo.png" for the tray; false on failure.
bool write_tray_icon(GdkPixbuf* icon, const std::filesystem::path& dir);
