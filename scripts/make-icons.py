#!/usr/bin/env python3
"""Writes the listing icons file.gif, folder.gif and url.gif (16x16 GIF89a).

The pictures are drawn below as character maps, one character per pixel; "."
is transparent. The GIF encoder is written here so that the icons can be
rebuilt with nothing but Python:

    scripts/make-icons.py [OUTPUT_DIR]      (default: dist/spfiles)
"""

import pathlib
import struct
import sys

SIZE = 16
TRANSPARENT = "."

FILE = {
    "colors": {"#": 0x505860, "w": 0xFFFFFF, "g": 0xD4D8DC, "l": 0x98A4B0},
    "rows": [
        "................",
        "..#########.....",
        "..#wwwwwww##....",
        "..#wllllww#g#...",
        "..#wwwwwww#gg#..",
        "..#wllllll####..",
        "..#wwwwwwwwww#..",
        "..#wllllllllw#..",
        "..#wwwwwwwwww#..",
        "..#wllllllllw#..",
        "..#wwwwwwwwww#..",
        "..#wllllllllw#..",
        "..#wwwwwwwwww#..",
        "..#wlllllwwww#..",
        "..############..",
        "................",
    ],
}

FOLDER = {
    "colors": {"#": 0x8A6410, "y": 0xF2C140, "h": 0xFFE38C, "o": 0xD49C1E},
    "rows": [
        "................",
        "................",
        "..####..........",
        ".#hhhh#######...",
        ".#yyyyyyyyyyy#..",
        ".#hhhhhhhhhhhh#.",
        ".#yyyyyyyyyyyy#.",
        ".#yyyyyyyyyyyy#.",
        ".#yyyyyyyyyyyy#.",
        ".#yyyyyyyyyyyy#.",
        ".#yyyyyyyyyyyy#.",
        ".#yyyyyyyyyyyy#.",
        ".#oooooooooooo#.",
        ".##############.",
        "................",
        "................",
    ],
}

URL = {
    "colors": {"#": 0x1F4E8C, "b": 0x4A90D9, "c": 0x9CC8F0, "g": 0x3FA34D},
    "rows": [
        "................",
        ".....######.....",
        "...##ccbbbb##...",
        "..#cggbbbbbbb#..",
        ".#ccgggbbbggbb#.",
        ".#bgggggbbgggb#.",
        "#bbggggbbbbggbb#",
        "#bbbgggbbbbbbbb#",
        "#bbbbggbbbggbbb#",
        "#bbbbbgbbggggbb#",
        ".#bbbbbbbgggbb#.",
        ".#bbbbbbbbggbb#.",
        "..#bbbbbbbbbb#..",
        "...##bbbbbb##...",
        ".....######.....",
        "................",
    ],
}

ICONS = {"file.gif": FILE, "folder.gif": FOLDER, "url.gif": URL}


def lzw_encode(indices, min_code_size):
    """GIF-flavoured LZW: variable code width, LSB-first bit packing."""
    clear = 1 << min_code_size
    end = clear + 1
    out = bytearray()
    bit_buffer = 0
    bit_count = 0
    width = min_code_size + 1

    def emit(code):
        nonlocal bit_buffer, bit_count
        bit_buffer |= code << bit_count
        bit_count += width
        while bit_count >= 8:
            out.append(bit_buffer & 0xFF)
            bit_buffer >>= 8
            bit_count -= 8

    def fresh_table():
        return {(i,): i for i in range(clear)}

    table = fresh_table()
    next_code = end + 1
    emit(clear)
    prefix = ()
    for index in indices:
        candidate = prefix + (index,)
        if candidate in table:
            prefix = candidate
            continue
        emit(table[prefix])
        if next_code == 4096:
            emit(clear)
            table = fresh_table()
            next_code = end + 1
            width = min_code_size + 1
        else:
            table[candidate] = next_code
            next_code += 1
            # A decoder widens after adding the code that needs the extra bit.
            if next_code > (1 << width) and width < 12:
                width += 1
        prefix = (index,)
    if prefix:
        emit(table[prefix])
    emit(end)
    if bit_count:
        out.append(bit_buffer & 0xFF)
    return bytes(out)


def sub_blocks(data):
    blocks = bytearray()
    for start in range(0, len(data), 255):
        chunk = data[start:start + 255]
        blocks.append(len(chunk))
        blocks += chunk
    blocks.append(0)
    return bytes(blocks)


def make_gif(icon):
    rows = icon["rows"]
    if len(rows) != SIZE or any(len(row) != SIZE for row in rows):
        raise ValueError("an icon map must be 16 rows of 16 characters")
    # Index 0 is the transparent colour, white for viewers that ignore it.
    chars = [TRANSPARENT] + sorted(icon["colors"])
    colors = [0xFFFFFF] + [icon["colors"][c] for c in chars[1:]]
    bits = 1
    while (1 << bits) < len(colors):
        bits += 1
    colors += [0] * ((1 << bits) - len(colors))
    palette = b"".join(struct.pack("BBB", c >> 16, (c >> 8) & 0xFF, c & 0xFF)
                       for c in colors)
    lookup = {c: i for i, c in enumerate(chars)}
    indices = [lookup[c] for row in rows for c in row]
    min_code_size = max(2, bits)

    gif = bytearray(b"GIF89a")
    # Logical screen: global colour table present, colour resolution 8 bits.
    gif += struct.pack("<HHBBB", SIZE, SIZE, 0x80 | 0x70 | (bits - 1), 0, 0)
    gif += palette
    # Graphic control extension: index 0 is transparent.
    gif += bytes([0x21, 0xF9, 4, 0x01, 0, 0, 0, 0])
    gif += b"\x2c" + struct.pack("<HHHHB", 0, 0, SIZE, SIZE, 0)
    gif.append(min_code_size)
    gif += sub_blocks(lzw_encode(indices, min_code_size))
    gif.append(0x3B)
    return bytes(gif)


def main():
    root = pathlib.Path(__file__).resolve().parent.parent
    out_dir = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else root / "dist" / "spfiles"
    out_dir.mkdir(parents=True, exist_ok=True)
    for name, icon in ICONS.items():
        (out_dir / name).write_bytes(make_gif(icon))


if __name__ == "__main__":
    main()
