#!/usr/bin/env bash
# Shows samples/sunset.tqf in a small GTK window through the built gdk-pixbuf loader, on a
# virtual screen (Xvfb), and writes the screenshot to docs/images/gtk-viewer.png.
#   bash scripts/viewer-screenshot.sh [BUILD_FOLDER]   (default build; the loader must be built)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
module="$build/pixbuf/libpixbufloader-tqf16.so"
[ -f "$module" ] || { echo "no $module: build the target pixbufloader-tqf16 first" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
bash scripts/pixbuf-sandbox.sh "$work" "$module"
cat > "$work/window.py" <<'PY'
import sys
import gi
gi.require_version("Gtk", "3.0")
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, GLib, Gtk
path, shot = sys.argv[1], sys.argv[2]
window = Gtk.Window()
bar = Gtk.HeaderBar(title="sunset.tqf", subtitle="640 × 400, opened through the TQF16 loader")
window.set_titlebar(bar)
window.add(Gtk.Image.new_from_pixbuf(GdkPixbuf.Pixbuf.new_from_file(path)))
window.connect("destroy", Gtk.main_quit)
window.show_all()
def capture():
    import subprocess
    subprocess.run(["import", "-window", "root", shot], check=True)
    Gtk.main_quit()
    return False
GLib.timeout_add(1500, capture)
Gtk.main()
PY
GDK_PIXBUF_MODULE_FILE="$work/loaders.cache" XDG_DATA_DIRS="$work/xdg:/usr/share" \
  xvfb-run -a -s "-screen 0 800x600x24" /usr/bin/python3 "$work/window.py" \
  "$PWD/samples/sunset.tqf" "$work/shot.png"
mkdir -p docs/images
cp "$work/shot.png" docs/images/gtk-viewer.png
echo "wrote docs/images/gtk-viewer.png"
