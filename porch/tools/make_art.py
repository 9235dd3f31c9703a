#!/usr/bin/env python3
"""Draws porch's splash picture and application icon.

    make_art.py --bitmap splash.bmp --icon porch.ico

The splash is a 500 x 314 picture at 24 bits per pixel; the icon file holds
48, 32 and 16 pixel images, each at 4, 8 and 24 bits per pixel. Everything is
computed here from geometry, so the output is the same on every run and needs
nothing beyond the Python standard library.
"""

import argparse
import math
import struct

SPLASH_WIDTH = 500
SPLASH_HEIGHT = 314
ICON_SIZES = (48, 32, 16)
ICON_DEPTHS = (4, 8, 24)

# The sixteen colours of the standard 4-bit palette, as (r, g, b).
VGA_PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]


def cube_palette():
    """256 colours: a 6 x 6 x 6 colour cube followed by 40 greys."""
    levels = (0, 51, 102, 153, 204, 255)
    colours = [(r, g, b) for r in levels for g in levels for b in levels]
    colours += [(round(i * 255 / 39),) * 3 for i in range(40)]
    return colours


def nearest(palette, colour):
    r, g, b = colour
    return min(range(len(palette)),
               key=lambda i: (palette[i][0] - r) ** 2 * 3
               + (palette[i][1] - g) ** 2 * 4 + (palette[i][2] - b) ** 2 * 2)


def mix(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(round(a[i] + (b[i] - a[i]) * t) for i in range(3))


# 5 x 7 capitals for the lettering of the splash.
GLYPHS = {
    'T': ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    'I': ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "#####"],
    'D': ["####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."],
    'E': ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    'W': ["#...#", "#...#", "#...#", "#.#.#", "#.#.#", "##.##", "#...#"],
    'L': ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    'P': ["####.", "#...#", "#...#", "####.", "#....", "#....", "#...."],
    'R': ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    'Q': [".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"],
    'U': ["#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    'S': [".####", "#....", "#....", ".###.", "....#", "....#", "####."],
    ' ': ["....."] * 7,
}


def text_mask(text, scale):
    """Set of (x, y) pixels covered by `text` drawn at `scale`."""
    pixels = set()
    for index, letter in enumerate(text):
        rows = GLYPHS[letter]
        for gy, row in enumerate(rows):
            for gx, cell in enumerate(row):
                if cell != '#':
                    continue
                for dy in range(scale):
                    for dx in range(scale):
                        pixels.add((index * 6 * scale + gx * scale + dx, gy * scale + dy))
    return pixels


def splash_pixel(x, y, title, subtitle):
    horizon = 196
    if (x - 30, y - 34) in title:
        return (255, 250, 240)
    if (x - 32, y - 86) in subtitle:
        return (255, 226, 180)
    if y < horizon:
        sky = mix((58, 40, 110), (250, 150, 80), y / horizon)
        sun = math.hypot(x - 370, y - horizon + 6)
        if sun < 46:
            return mix((255, 236, 150), (255, 200, 90), sun / 46)
        if sun < 70:
            return mix((255, 200, 110), sky, (sun - 46) / 24)
        return sky
    # The sea: bands of swell that flatten towards the horizon.
    depth = (y - horizon) / (SPLASH_HEIGHT - horizon)
    sea = mix((40, 120, 150), (10, 45, 80), depth)
    swell = math.sin(x / (9 + 30 * (1 - depth)) + y * 0.9) * math.sin(y * 0.35)
    if swell > 0.85:
        return mix(sea, (220, 240, 245), 0.6)
    glint = math.exp(-((x - 370) / (30 + 120 * depth)) ** 2)
    return mix(sea, (255, 210, 140), 0.5 * glint * (1 - depth))


def draw_porch(pixels):
    """A plank deck with posts and a roof at the left shore."""
    brown, dark = (110, 70, 40), (60, 36, 22)
    def fill(x0, y0, x1, y1, colour):
        for y in range(y0, y1):
            for x in range(x0, x1):
                pixels[y][x] = colour
    fill(0, 150, 240, 160, dark)           # roof edge
    for x in range(0, 240):                # roof, sloping up to the left
        for y in range(128 + x // 12, 150):
            pixels[y][x] = brown
    for post in (10, 80, 150, 220):        # posts
        fill(post, 160, post + 9, 232, dark)
    fill(0, 190, 240, 195, dark)           # rail
    fill(0, 232, 250, 246, brown)          # deck
    fill(0, 246, 250, 250, dark)
    for step in range(3):                  # steps down to the water
        fill(250, 238 + step * 10, 280 + step * 16, 246 + step * 10, brown)


def splash_rows():
    title = text_mask("TIDEWELL", 6)
    subtitle = text_mask("PREREQUISITES", 3)
    pixels = [[splash_pixel(x, y, title, subtitle) for x in range(SPLASH_WIDTH)]
              for y in range(SPLASH_HEIGHT)]
    draw_porch(pixels)
    return pixels


def write_bitmap(path, rows):
    height, width = len(rows), len(rows[0])
    stride = (width * 3 + 3) & ~3
    image = bytearray()
    for row in reversed(rows):
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        image += line + bytes(stride - len(line))
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 24, 0, len(image), 2835, 2835, 0, 0)
    header = struct.pack('<2sIHHI', b'BM', 14 + len(info) + len(image), 0, 0, 14 + len(info))
    with open(path, 'wb') as out:
        out.write(header + info + image)


def icon_pixel(x, y, size):
    """Colour of icon pixel (x, y), or None where the icon is transparent.

    A rounded tile with a navy rim: an evening sky with a setting sun above a
    teal sea crossed by a white wave. The rim reaches every edge of the
    square, so the drawn icon always covers exactly its nominal square."""
    radius = size / 8
    cx = min(max(x + 0.5, radius), size - radius)
    cy = min(max(y + 0.5, radius), size - radius)
    if math.hypot(x + 0.5 - cx, y + 0.5 - cy) > radius:
        return None
    rim = max(1, size // 16)
    if x < rim or y < rim or x >= size - rim or y >= size - rim:
        return (16, 32, 80)
    u, v = (x + 0.5) / size, (y + 0.5) / size
    horizon = 0.56
    if v < horizon:
        if math.hypot(u - 0.5, v - horizon) < 0.26:
            return (255, 220, 0)
        return (255, 128, 32) if v > 0.3 else (160, 48, 96)
    wave = 0.72 + 0.06 * math.sin(u * 2 * math.pi * 1.5)
    if abs(v - wave) < 0.07:
        return (255, 255, 255)
    return (0, 128, 128) if v < wave else (0, 64, 112)


def icon_image(size, depth):
    """One icon image: BITMAPINFOHEADER, palette, colour rows, mask rows."""
    colours = [[icon_pixel(x, y, size) for x in range(size)] for y in range(size)]
    palette = {4: VGA_PALETTE, 8: cube_palette()}.get(depth)
    stride = ((size * depth + 31) // 32) * 4
    mask_stride = ((size + 31) // 32) * 4
    xor, mask = bytearray(), bytearray()
    for row in reversed(colours):
        line, bits = bytearray(), bytearray(mask_stride)
        if depth == 24:
            for x, c in enumerate(row):
                line += bytes((c[2], c[1], c[0]) if c else (0, 0, 0))
        else:
            indices = [nearest(palette, c) if c else 0 for c in row]
            if depth == 8:
                line += bytes(indices)
            else:
                for x in range(0, size, 2):
                    line.append(indices[x] << 4 | indices[x + 1])
        for x, c in enumerate(row):
            if c is None:
                bits[x // 8] |= 0x80 >> (x % 8)
        xor += line + bytes(stride - len(line))
        mask += bits
    table = b''.join(bytes((b, g, r, 0)) for r, g, b in palette) if palette else b''
    info = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, depth, 0,
                       len(xor) + len(mask), 0, 0, 0, 0)
    return info + table + xor + mask


def write_icon(path):
    images = [(size, depth, icon_image(size, depth))
              for depth in ICON_DEPTHS for size in ICON_SIZES]
    directory = struct.pack('<HHH', 0, 1, len(images))
    offset = len(directory) + 16 * len(images)
    entries, data = b'', b''
    for size, depth, image in images:
        entries += struct.pack('<BBBBHHII', size, size, 16 if depth == 4 else 0, 0,
                               1, depth, len(image), offset + len(data))
        data += image
    with open(path, 'wb') as out:
        out.write(directory + entries + data)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--bitmap', required=True, help='splash picture to write (.bmp)')
    parser.add_argument('--icon', required=True, help='application icon to write (.ico)')
    args = parser.parse_args()
    write_bitmap(args.bitmap, splash_rows())
    write_icon(args.icon)


if __name__ == '__main__':
    main()
