#!/bin/sh
# Renders the keyboard, mouse pad and headset page art of the skin from its SVG sources (needs
# rsvg-convert, Debian package librsvg2-bin). Run from anywhere; the PNGs land in
# data/skin/Device/. keyboard_top.svg itself comes from tools/keyboard-layout.py --svg.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
out="$here/data/skin/Device"
mkdir -p "$out"
kb="$here/data/skin-src/keyboard"
pad="$here/data/skin-src/mousepad"
headset="$here/data/skin-src/headset"
rsvg-convert -w 968 -h 262 -o "$out/keyboard_top.png" "$kb/keyboard_top.svg"
rsvg-convert -w 38 -h 38 -o "$out/key_glow.png" "$kb/key_glow.svg"
rsvg-convert -w 600 -h 360 -o "$out/mousepad_top.png" "$pad/mousepad_top.svg"
rsvg-convert -w 600 -h 360 -o "$out/headset_front.png" "$headset/headset_front.svg"
echo "rendered into $out"
