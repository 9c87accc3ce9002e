#!/usr/bin/env bash
# The figures of docs/encode.md: quality of pelltool encode against ImageMagick's 16 colours
# (rounded to the format's levels) in PSNR, and encoded sizes against the plainest stream and
# the test encoder, and the chosen palettes against rounding, ImageMagick and pngquant side by
# side in one run (PSNR and SSIM). Every picture is made here. Needs a release build with
# pelltool, pellcvt and tqf16_sizes (bash scripts/build.sh), ImageMagick, pngquant,
# python3-pil and python3-numpy.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
pelltool="$PWD/$build/pelltool"
sizes="$PWD/$build/tqf16_sizes"
magick=/usr/bin/convert
python=/usr/bin/python3
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Photograph-like pictures: a fractal colour field, a rendered landscape with grain, and
# ImageMagick's built-in photograph scaled up; a 16-colour drawing on levels, and the samples.
"$magick" -size 640x400 -seed 4 plasma: "$work/plasma.png"
"$magick" rose: -resize '640x400!' "$work/rose.png"
"$magick" logo: -resize 640x400 "$work/logo.png"
"$magick" wizard: -resize 640x400 "$work/wizard.png"
"$magick" rose: "$work/rose-small.png"
"$python" - "$work/landscape.png" "$work/drawing.png" "$work/ramp.png" "$work/pixelart.png" <<'PY'
import math, random, sys
from PIL import Image, ImageDraw
random.seed(5)
w, h = 640, 400
img = Image.new("RGB", (w, h))
px = img.load()
for y in range(h):
    for x in range(w):
        hill = 260 + 40 * math.sin(x / 70.0) + 25 * math.sin(x / 23.0 + 1)
        if y < hill:
            t = y / hill
            sun = max(0.0, 1 - math.hypot(x - 470, y - 110) / 60)
            r, g, b = 90 + 120 * t + 160 * sun, 140 + 60 * t + 110 * sun, 230 - 40 * t + 20 * sun
        else:
            shade = (y - hill) / (h - hill + 1)
            r, g, b = 60 + 50 * shade, 120 - 40 * shade + 20 * math.sin(x / 9.0), 40 + 20 * shade
        d = math.hypot(x - 160, y - 300)
        if d < 70:
            light = max(0.0, ((160 - x) * -0.5 + (300 - y) * 0.7 + 70 * 0.5) / 70)
            r, g, b = 150 * light + 40, 40 * light + 10, 60 * light + 20
        n = random.gauss(0, 6)
        px[x, y] = tuple(max(0, min(255, int(v + n))) for v in (r, g, b))
img.save(sys.argv[1])
levels = [(16 * ((i * 5) % 16), 16 * ((i * 11 + 3) % 16), 16 * ((15 - i) % 16)) for i in range(16)]
drawing = Image.new("RGB", (w, h), levels[0])
draw = ImageDraw.Draw(drawing)
for i in range(60):
    x, y = random.randrange(w), random.randrange(h)
    box = [x, y, x + random.randrange(10, 200), y + random.randrange(10, 150)]
    colour = levels[random.randrange(16)]
    (draw.ellipse if i % 2 else draw.rectangle)(box, fill=colour)
drawing.save(sys.argv[2])
# A black-to-white ramp of 8-bit greys across the screen.
Image.frombytes("L", (w, h), bytes(x * 255 // (w - 1) for _ in range(h) for x in range(w))).save(sys.argv[3])
# Pixel art: 24 flat colours off the levels on an 80 x 50 grid of blocks, each pixel 8 x 8.
art_colours = [(random.randrange(256), random.randrange(256), random.randrange(256)) for _ in range(24)]
art = Image.new("RGB", (80, 50), art_colours[0])
draw = ImageDraw.Draw(art)
for i in range(90):
    x, y = random.randrange(80), random.randrange(50)
    box = [x, y, x + random.randrange(1, 14), y + random.randrange(1, 10)]
    (draw.ellipse if i % 3 else draw.rectangle)(box, fill=art_colours[1 + i % 23])
art.resize((w, h), Image.NEAREST).save(sys.argv[4])
PY
# The same ramp as 16-bit greys (each value v x 257, so it reads back as the 8-bit ramp).
"$magick" "$work/ramp.png" -depth 16 "$work/ramp16.png"
for sample in sunset badge; do
  "$pelltool" convert "samples/$sample.tqf" -o "$work" > /dev/null
done

echo "## Quality (PSNR in dB against the original; higher is closer)"
echo
echo "| Picture | encode, no dithering | ImageMagick +dither -colors 16, levels | encode, Floyd-Steinberg | ImageMagick -dither FloydSteinberg, levels | encode, Bayer |"
echo "|---|---|---|---|---|---|"
for picture in plasma landscape rose; do
  row="| $picture"
  for dither in none floyd-steinberg bayer; do
    "$pelltool" encode "$work/$picture.png" -o "$work/$picture-$dither.tqf" --dither "$dither" > /dev/null
    "$pelltool" convert "$work/$picture-$dither.tqf" -o "$work/shown-$dither" > /dev/null
    value=$("$python" scripts/psnr.py "$work/$picture.png" "$work/shown-$dither/$picture-$dither.png")
    case $dither in
      none)
        "$magick" "$work/$picture.png" +dither -colors 16 "$work/im-plain.png"
        im=$("$python" scripts/psnr.py --levels 16 "$work/$picture.png" "$work/im-plain.png")
        row="$row | $value | $im" ;;
      floyd-steinberg)
        "$magick" "$work/$picture.png" -dither FloydSteinberg -colors 16 "$work/im-fs.png"
        im=$("$python" scripts/psnr.py --levels 16 "$work/$picture.png" "$work/im-fs.png")
        row="$row | $value | $im" ;;
      bayer) row="$row | $value" ;;
    esac
  done
  echo "$row |"
done
echo

"$pelltool" encode "$work/drawing.png" "$work/sunset.png" "$work/badge.png" -o "$work/exact" > /dev/null
"$pelltool" convert "$work/exact/drawing.tqf" -o "$work/exact-shown" > /dev/null
echo "The drawing (16 colours on levels) comes back exactly: PSNR $("$python" scripts/psnr.py "$work/drawing.png" "$work/exact-shown/drawing.png")."
echo
echo "## Sizes (bytes of the whole file)"
echo
echo "| Picture | plainest stream | test encoder, fills and literals | test encoder, every code | pelltool encode |"
echo "|---|---|---|---|---|"
"$sizes" samples/sunset.tqf samples/badge.tqf "$work/exact/drawing.tqf" "$work/plasma-none.tqf" \
  "$work/plasma-floyd-steinberg.tqf" "$work/landscape-none.tqf" "$work/landscape-floyd-steinberg.tqf" \
  "$work/rose-floyd-steinberg.tqf" | tail -n +2 |
  while IFS=$'\t' read -r file plainest simple full writer; do
    echo "| $(basename "$file") | $plainest | $simple | $full | $writer |"
  done
echo
echo "## Palettes against other tools (no dithering; PSNR in dB / SSIM against the original)"
echo
# Rounding every pixel to its level is the best any palette can do; it is a 16-colour picture
# (and so the bar to reach) only where it has at most 16 colours.
echo "| Picture | level colours | rounding to levels | ImageMagick +dither -colors 16, levels | encode --dither none | pngquant 16 --posterize 4 --nofs --speed 1 | encode --full-range --dither none |"
echo "|---|---|---|---|---|---|---|"
misses=""
at_least() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a == "inf" || (b != "inf" && a + 0 >= b + 0)) }'; }
# Each picture is given as the file every tool reads and the picture it is measured against.
for pair in ramp:ramp ramp16:ramp logo:logo rose-small:rose-small wizard:wizard plasma:plasma \
  landscape:landscape pixelart:pixelart; do
  picture=${pair%%:*} reference="$work/${pair#*:}.png" source="$work/${pair%%:*}.png"
  read -r round_psnr round_ssim round_colours < <("$python" scripts/psnr.py --levels 16 --ssim --colours "$reference" "$reference")
  "$magick" "$source" +dither -colors 16 "$work/im.png"
  read -r im_psnr im_ssim < <("$python" scripts/psnr.py --levels 16 --ssim "$reference" "$work/im.png")
  pngquant 16 --posterize 4 --nofs --speed 1 --force -o "$work/pq.png" -- "$source"
  read -r pq_psnr pq_ssim < <("$python" scripts/psnr.py --levels 17 --ssim "$reference" "$work/pq.png")
  "$pelltool" encode "$source" -o "$work/$picture-plain.tqf" --dither none > /dev/null
  "$pelltool" encode "$source" -o "$work/$picture-full.tqf" --dither none --full-range > /dev/null
  "$pelltool" convert "$work/$picture-plain.tqf" "$work/$picture-full.tqf" -o "$work/palettes" > /dev/null
  read -r plain_psnr plain_ssim < <("$python" scripts/psnr.py --ssim "$reference" "$work/palettes/$picture-plain.png")
  read -r full_psnr full_ssim < <("$python" scripts/psnr.py --tqf-full-range --ssim "$reference" "$work/palettes/$picture-full.png")
  echo "| $picture | $round_colours | $round_psnr / $round_ssim | $im_psnr / $im_ssim | $plain_psnr / $plain_ssim | $pq_psnr / $pq_ssim | $full_psnr / $full_ssim |"
  if [ "$round_colours" -le 16 ] && ! at_least "$plain_psnr" "$round_psnr"; then misses="$misses $picture (rounding)"; fi
  at_least "$plain_psnr" "$im_psnr" || misses="$misses $picture (ImageMagick)"
  at_least "$full_psnr" "$pq_psnr" || misses="$misses $picture (pngquant)"
done
echo
if [ -z "$misses" ]; then
  echo "pelltool encode is at or above every comparison on every picture."
else
  echo "pelltool encode is below:$misses."
fi
