#!/usr/bin/env bash
# Makes, in FOLDER, what lets programs use the built TQF16 gdk-pixbuf loader without installing
# it: FOLDER/loaders.cache (for GDK_PIXBUF_MODULE_FILE) and a MIME database of the TQF16 type in
# FOLDER/xdg (for XDG_DATA_DIRS=FOLDER/xdg:/usr/share).
#   bash scripts/pixbuf-sandbox.sh FOLDER MODULE [--with-system-loaders]
# --with-system-loaders lists the system's own loaders in the cache too (else only TQF16 opens).
set -euo pipefail
folder="$1"
module="$(realpath "$2")"
query="$(pkg-config --variable=gdk_pixbuf_query_loaders gdk-pixbuf-2.0)"
loaders=()
if [ "${3:-}" = "--with-system-loaders" ]; then
  mapfile -t loaders < <(find "$(pkg-config --variable=gdk_pixbuf_moduledir gdk-pixbuf-2.0)" -name '*.so' | LC_ALL=C sort)
fi
mkdir -p "$folder/xdg/mime/packages"
"$query" "${loaders[@]}" "$module" > "$folder/loaders.cache"
cp "$(dirname "$0")/../pixbuf/tqf16.xml" "$folder/xdg/mime/packages/"
update-mime-database "$folder/xdg/mime" 2>/dev/null
