#!/usr/bin/env python3
# Writes the demo's bitmap font: a 5 x 7 pixel face of capitals, digits and a little punctuation,
# each pixel 4 x 4 in a 256 x 256 atlas (red only), and its description. Run from the tree's root;
# the outputs are committed in demo/.
import json, struct, zlib

FACE = {
    'A': ".###.#...##...#######...##...##...#", 'B': "####.#...##...#####.#...##...#####.",
    'C': ".###.#...##....#....#....#...#.###.", 'D': "####.#...##...##...##...##...#####.",
    'E': "######....#....####.#....#....#####", 'F': "######....#....####.#....#....#....",
    'G': ".###.#...##....#.####...##...#.####", 'H': "#...##...##...#######...##...##...#",
    'I': ".###...#....#....#....#....#...###.", 'J': "..###...#....#....#....#.#..#..##..",
    'K': "#...##..#.#.#..##...#.#..#..#.#...#", 'L': "#....#....#....#....#....#....#####",
    'M': "#...###.###.#.##...##...##...##...#", 'N': "#...##...###..##.#.##..###...##...#",
    'O': ".###.#...##...##...##...##...#.###.", 'P': "####.#...##...#####.#....#....#....",
    'Q': ".###.#...##...##...##.#.##..#..##.#", 'R': "####.#...##...#####.#.#..#..#.#...#",
    'S': ".#####....#.....###.....#....#####.", 'T': "#####..#....#....#....#....#....#..",
    'U': "#...##...##...##...##...##...#.###.", 'V': "#...##...##...##...##...#.#.#...#..",
    'W': "#...##...##...##.#.##.#.##.#.#.#.#.", 'X': "#...##...#.#.#...#...#.#.#...##...#",
    'Y': "#...##...#.#.#...#....#....#....#..", 'Z': "#####....#...#...#...#...#....#####",
    '0': ".###.#...##..###.#.###..##...#.###.", '1': "..#...##....#....#....#....#...###.",
    '2': ".###.#...#....#...#...#...#...#####", '3': "#####...#...#.....#.....##...#.###.",
    '4': "...#...##..#.#.#..#.#####...#....#.", '5': "######....####.....#....##...#.###.",
    '6': "..##..#...#....####.#...##...#.###.", '7': "#####....#...#...#...#....#....#...",
    '8': ".###.#...##...#.###.#...##...#.###.", '9': ".###.#...##...#.####....#...#..##..",
    '.': "..............................##...", ',': ".....................##....#...#...",
    ':': ".....##...##.........##...##.......", '!': "..#....#....#....#....#.........#..",
    '-': "................###................",  "'": "..#....#...#.......................",
    '?': ".###.#...#....#...#...#.........#..", ' ': "",
}
CELL, SCALE, SIZE = 32, 4, 256
pixels = bytearray(SIZE * SIZE)
glyphs = []
for index, (char, rows) in enumerate(FACE.items()):
    column, row = index % (SIZE // CELL), index // (SIZE // CELL)
    for k, dot in enumerate(rows):
        if dot != '#':
            continue
        x0, y0 = column * CELL + 6 + (k % 5) * SCALE, row * CELL + 2 + (k // 5) * SCALE
        for y in range(y0, y0 + SCALE):
            pixels[y * SIZE + x0:y * SIZE + x0 + SCALE] = b'\xff' * SCALE
    u0, v1 = column * CELL, SIZE - row * CELL
    unit = 7 * SCALE  # the text size: a capital's height
    glyphs.append({"charCode": ord(char), "width": CELL / unit, "height": CELL / unit, "advance": 6 * SCALE / unit,
                   "bearingX": -6 / unit, "yOfs": 2 / unit, "u0": u0, "u1": u0 + CELL, "v0": v1 - CELL, "v1": v1})

raw = b''.join(b'\x00' + bytes(v for p in pixels[y * SIZE:(y + 1) * SIZE] for v in (p, 0, 0, 255)) for y in range(SIZE))
chunk = lambda kind, data: struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', SIZE, SIZE, 8, 6, 0, 0, 0)) + \
      chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')
open('demo/Trundel/fonts/demo_atlas.png', 'wb').write(png)
with open('demo/HelveticaNeueLTCom-Lt.json', 'w') as out:
    json.dump({"image": "Trundel/fonts/demo_atlas.png", "glyphs": glyphs}, out, separators=(',', ':'))
