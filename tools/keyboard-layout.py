#!/usr/bin/env python3
# Key grid of the keyboard page: prints the key buttons for data/skin/Device/keyboarddevice.ui,
# or with --svg the keyboard picture data/skin-src/keyboard/keyboard_top.svg, so that the caps
# drawn in the picture and the clickable keys always sit on the same cells.
import sys

# One list per column, row 0 (function row) to row 5 (bottom row); None is an empty cell.
# The numbers are the keyboard's own key indices, which is what the page names "key_N".
COLUMNS = [
    [None, 120, 121, 122, 123, 124],
    [None, 21, 42, 63, 84, 105],
    [0, 22, 43, 64, 102, 106],
    [1, 23, 44, 65, 85, 20],
    [2, 24, 45, 66, 86, 107],
    [3, 25, 46, 67, 87, 126],
    [4, 26, 47, 68, 88, 127],
    [18, 27, 48, 69, 89, 108],
    [5, 28, 49, 70, 90, 128],
    [6, 29, 50, 71, 91, 129],
    [7, 30, 51, 72, 92, 109],
    [8, 31, 52, 73, 93, 125],
    [9, 32, 53, 74, 94, 110],
    [10, 33, 54, 62, 100, 111],
    [11, 34, 55, 75, 19, 130],
    [12, 101, 103, 79, 95, 112],
    [13, 35, 56, 82, 80, 113],
    [14, 36, 57, 83, 96, 114],
    [15, 37, 58, 17, 81, 115],
    [None, 38, 59, 76, 97, 116],
    [None, 39, 60, 77, 98, 104],
    [None, 40, 61, 78, 99, 117],
    [None, 41, 16, 119, 118, 131],
]

WIDTH, HEIGHT = 968, 262        # picture and select panel
PITCH, KEY = 42, 38             # cell pitch and key size
X0 = (WIDTH - (PITCH * (len(COLUMNS) - 1) + KEY)) // 2
Y0 = (HEIGHT - (PITCH * 5 + KEY)) // 2


def keys():
    """(key, x, y) for every key, column by column."""
    seen = set()
    for c, column in enumerate(COLUMNS):
        for r, key in enumerate(column):
            if key is None:
                continue
            if key in seen:
                sys.exit(f"key {key} appears twice")
            seen.add(key)
            yield key, X0 + PITCH * c, Y0 + PITCH * r


def ui(indent):
    pad = " " * indent
    out = []
    for key, x, y in keys():
        out += [
            f'{pad}<widget class="CDeviceKeyButtonUI" name="key_{key}">',
            f'{pad} <property name="geometry"><rect><x>{x}</x><y>{y}</y>'
            f'<width>{KEY}</width><height>{KEY}</height></rect></property>',
            f'{pad} <property name="focusPolicy"><enum>Qt::NoFocus</enum></property>',
            f'{pad} <property name="checkable"><bool>true</bool></property>',
            f'{pad} <property name="role" stdset="0"><string>key</string></property>',
            f'{pad} <property name="lightimage" stdset="0"><string>Device/key_glow.png</string></property>',
            f'{pad}</widget>',
        ]
    return "\n".join(out)


def svg():
    caps = "\n".join(
        f'    <use href="#cap" x="{x}" y="{y}"/>' for _, x, y in keys())
    return f'''<?xml version="1.0" encoding="UTF-8"?>
<!-- Top view of the keyboard for the device page ({WIDTH} x {HEIGHT}), written by the svg switch
     of tools/keyboard-layout.py: edit the script, not this file. Caps are blank and unlit; the
     page lays a tinted glow over each key. -->
<svg xmlns="http://www.w3.org/2000/svg" width="{WIDTH}" height="{HEIGHT}" viewBox="0 0 {WIDTH} {HEIGHT}">
  <defs>
    <linearGradient id="body" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#1d2026"/>
      <stop offset="1" stop-color="#0f1114"/>
    </linearGradient>
    <linearGradient id="rim" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#4a505c"/>
      <stop offset="1" stop-color="#22262d"/>
    </linearGradient>
    <linearGradient id="capface" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#343841"/>
      <stop offset="1" stop-color="#25282e"/>
    </linearGradient>
    <linearGradient id="capedge" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#5b616d"/>
      <stop offset="1" stop-color="#2a2d33"/>
    </linearGradient>
    <g id="cap">
      <rect x="0.5" y="0.5" width="{KEY - 1}" height="{KEY - 1}" rx="5" fill="#0a0b0d"/>
      <rect x="1" y="1" width="{KEY - 2}" height="{KEY - 3}" rx="4.5" fill="url(#capface)" stroke="url(#capedge)" stroke-width="1"/>
      <rect x="5" y="4" width="{KEY - 10}" height="{KEY - 12}" rx="3" fill="#ffffff" opacity="0.035"/>
    </g>
  </defs>
  <!-- case and the recessed plate under the caps -->
  <rect x="0.5" y="0.5" width="{WIDTH - 1}" height="{HEIGHT - 1}" rx="10" fill="url(#body)" stroke="url(#rim)" stroke-width="1"/>
  <rect x="{X0 - 2}" y="{Y0 - 2}" width="{WIDTH - 2 * X0 + 4}" height="{HEIGHT - 2 * Y0 + 4}" rx="6" fill="#090a0c" opacity="0.6"/>
  <g>
{caps}
  </g>
</svg>
'''


def main():
    args = sys.argv[1:]
    if args and args[0] in ("-h", "--help"):
        print("usage: keyboard-layout.py [--svg | --indent N]")
        return
    if args and args[0] == "--svg":
        sys.stdout.write(svg())
        return
    indent = int(args[1]) if len(args) == 2 and args[0] == "--indent" else 5
    print(ui(indent))
    print(f"{sum(1 for _ in keys())} keys", file=sys.stderr)


if __name__ == "__main__":
    main()
