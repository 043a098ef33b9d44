#!/usr/bin/env python3
"""Reads what qb_assets wrote with Python's own zlib, json and struct, so the level, palette and
sprite files are confirmed by readers that share no code with the tool; pngcheck and cmp confirm
the exported frames and the rebuilt container.

usage: outside_checks.py QB_ASSETS FIXTURES_DIR PNGCHECK
"""
import json
import os
import struct
import subprocess
import sys
import tempfile
import zlib


def run(tool, *args):
    result = subprocess.run([tool, *args], capture_output=True)
    if result.returncode != 0:
        raise SystemExit(f"{' '.join(args)} failed: {result.stderr.decode(errors='replace')}")
    return result.stdout.decode()


def pairs(text):
    return json.loads(text, object_pairs_hook=lambda items: items)


def check_level(tool, fixtures, scratch):
    source = os.path.join(fixtures, "levels", "good.json")
    with open(source, "rb") as f:
        source_pairs = pairs(f.read().decode())
    for compact in (False, True):
        out = os.path.join(scratch, "compact.json.z" if compact else "pretty.json.z")
        line = run(tool, "level", "pack", source, out, *(["--compact"] if compact else []))
        with open(out, "rb") as f:
            packed = f.read()
        assert packed[:2] == b"\x78\xda", f"{out}: header {packed[:2].hex()}"
        text = zlib.decompress(packed)
        assert (b"\n" in text) != compact, f"{out}: line breaks do not match the layout"
        assert compact or text.endswith(b"}\n"), f"{out}: no final line feed"
        # Order and duplicate keys survive: the pairs read back equal those of the source.
        assert pairs(text.decode()) == source_pairs, f"{out}: members differ from the source"
        expected = f"wrote {out} ({len(zlib.compress(text, 9))} bytes, {len(text)} uncompressed)\n"
        assert line == expected, f"size line {line!r}, expected {expected!r}"


def read_ase(path):
    with open(path, "rb") as f:
        data = f.read()
    assert len(data) == 297, f"{path}: {len(data)} bytes"
    size, magic, frames, width, height, depth = struct.unpack_from("<IHHHHH", data, 0)
    assert (size, magic, frames, width, height, depth) == (297, 0xA5E0, 1, 16, 16, 8), path
    colours, = struct.unpack_from("<H", data, 32)
    assert colours == 16, path
    frame_size, frame_magic, old_chunks, duration, chunks = struct.unpack_from("<IHHH2xI", data, 128)
    assert (frame_size, frame_magic, old_chunks, chunks) == (169, 0xF1FA, 2, 2), path
    at, found, palette = 144, [], None
    for _ in range(chunks):
        chunk_size, kind = struct.unpack_from("<IH", data, at)
        found.append(kind)
        if kind == 0x2004:
            name_length, = struct.unpack_from("<H", data, at + 6 + 16)
            assert data[at + 24:at + 24 + name_length] == b"Layer 1", path
        if kind == 0x2019:
            count, first, last = struct.unpack_from("<III", data, at + 6)
            assert (count, first, last) == (16, 0, 15), path
            palette = [struct.unpack_from("<HBBBB", data, at + 26 + 6 * i)[1:] for i in range(count)]
        at += chunk_size
    assert found == [0x2004, 0x2019] and at == len(data), f"{path}: chunks {found} end at {at}"
    return palette


def read_gpl(path):
    with open(path) as f:
        lines = f.read().split("\n")
    assert lines[0] == "GIMP Palette" and lines[2] == "Columns: 16" and lines[3] == "#", path
    return [tuple(int(v) for v in line.split("\t")[0].split()) for line in lines[4:20]]


def check_palettes(tool, fixtures, scratch):
    colours = os.path.join(fixtures, "colours", "colours.dat")
    out = os.path.join(scratch, "palettes")
    run(tool, "palette", "export", out, "--colours", colours)
    with open(os.path.join(out, "schemes.json")) as f:
        text = f.read()
    summary = json.loads(text)
    assert list(summary) == ["format", "version", "source", "schemes", "named"], list(summary)
    numbers = list(summary["schemes"])
    assert numbers == sorted(numbers, key=int), numbers
    named_pairs = pairs(text)[4][1]
    names = [name for name, _ in named_pairs]
    assert len(names) == len(set(names)), names
    for stem in ["authoring", "schemes/3/creature", "schemes/3/bg", "schemes/10/bg"]:
        ase = read_ase(os.path.join(out, stem + ".ase"))
        gpl = read_gpl(os.path.join(out, stem + ".gpl"))
        assert [entry[:3] for entry in ase] == gpl, f"{stem}: .ase and .gpl colours differ"
    assert read_ase(os.path.join(out, "authoring.ase"))[0][3] == 0, "role 0 is not transparent"


AUTHORING = [(0, 255, 0, 0), (255, 0, 0, 255), (204, 51, 0, 255), (153, 102, 0, 255), (102, 153, 0, 255),
             (51, 204, 0, 255), (0, 0, 255, 255), (0, 51, 204, 255), (0, 102, 153, 255), (0, 153, 102, 255),
             (0, 204, 51, 255), (213, 0, 43, 255), (170, 0, 85, 255), (128, 0, 128, 255), (85, 0, 170, 255),
             (43, 0, 213, 255)]


def bci(width, height, count, flags, payload):
    return b"BCI " + struct.pack("<HHII", width, height, count, flags) + bytes(payload)


def fsa(frames, word4=0x00800001, trailer=b""):
    out = b"\xa7\xf5\xbf\x00" + struct.pack("<II", word4, len(frames)) + bytes(52)
    offset = 0
    for name, blob in frames:
        out += struct.pack("<III", offset, len(blob), 0) + name.encode().ljust(116, b"\0")
        offset += len(blob)
    return out + b"".join(blob for _, blob in frames) + trailer


def read_indexed_png(path):
    """The indices, palette and transparency of an 8-bit palette PNG, unfiltered here."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    at, chunks = 8, {}
    while at < len(data):
        length, kind = struct.unpack_from(">I4s", data, at)
        chunks.setdefault(kind, b"")
        chunks[kind] += data[at + 8:at + 8 + length]
        at += 12 + length
    width, height, depth, colour = struct.unpack_from(">IIBB", chunks[b"IHDR"])
    assert (depth, colour) == (8, 3), f"{path}: depth {depth}, colour type {colour}"
    raw = zlib.decompress(chunks[b"IDAT"])
    rows, previous = [], bytes(width)
    for y in range(height):
        kind, line = raw[y * (width + 1)], bytearray(raw[y * (width + 1) + 1:(y + 1) * (width + 1)])
        for x in range(width):
            left = line[x - 1] if x else 0
            up, corner = previous[x], previous[x - 1] if x else 0
            if kind == 1:
                line[x] = (line[x] + left) & 255
            elif kind == 2:
                line[x] = (line[x] + up) & 255
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[x] = (line[x] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append(list(line))
        previous = bytes(line)
    plte = chunks[b"PLTE"]
    trns = chunks.get(b"tRNS", b"")
    palette = [tuple(plte[3 * i:3 * i + 3]) + ((trns[i] if i < len(trns) else 255),) for i in range(len(plte) // 3)]
    return rows, palette, len(trns)


def check_fsa(tool, scratch, pngcheck):
    blob = b"opaque blob, kept as it is"
    source = fsa([("walk.bci", bci(2, 2, 4, 1, [0x21, 2, 0x43, 1, 0x00, 1])),
                  ("extra", bci(1, 2, 3, 0, [0xf1, 0x0e, 0x99])),
                  ("icon.png", blob)], word4=7, trailer=b"\x01\x02")
    path = os.path.join(scratch, "sprites.fsa")
    with open(path, "wb") as f:
        f.write(source)
    expected = {"000_walk.png": [[1, 2, 1, 2], [3, 4, 0, 0]], "001_extra.png": [[1, 15], [14, 0]]}
    exports = {"authoring": [], "ramp": ["--fill", "102030", "--outline", "#f0e0d0"]}
    for label, options in exports.items():
        out = os.path.join(scratch, "frames-" + label)
        run(tool, "fsa", "export", path, out, *options)
        for name, rows in expected.items():
            frame = os.path.join(out, name)
            report = subprocess.run([pngcheck, "-v", frame], capture_output=True, text=True).stdout
            assert "No errors detected" in report, report
            assert "8-bit palette" in report and "16 palette entries" in report, report
            indices, palette, alphas = read_indexed_png(frame)
            assert indices == rows, f"{frame}: indices {indices}"
            if label == "authoring":
                assert palette == AUTHORING and alphas == 1, f"{frame}: palette {palette}"
            else:
                assert palette[1] == (0x10, 0x20, 0x30, 255) and palette[6] == (0xf0, 0xe0, 0xd0, 255), palette
                assert palette[5][3] == 84 and alphas == 11, f"{frame}: {alphas} alpha entries"
            assert "tRNS at offset" in report and f"length {alphas}:" in report, report
        with open(os.path.join(out, "002_icon.png"), "rb") as f:
            assert f.read() == blob, "the opaque blob changed"
        with open(os.path.join(out, "frames.json")) as f:
            described = pairs(f.read())
        assert [key for key, _ in described] == ["format", "version", "source", "container", "palette", "word4",
                                                 "trailer", "frames"], described
        rebuilt = os.path.join(scratch, label + ".fsa")
        run(tool, "fsa", "import", out, rebuilt)
        same = subprocess.run(["cmp", path, rebuilt], capture_output=True)
        assert same.returncode == 0, same.stdout.decode()


def main():
    tool, fixtures, pngcheck = sys.argv[1], sys.argv[2], sys.argv[3]
    with tempfile.TemporaryDirectory() as scratch:
        check_level(tool, fixtures, scratch)
        check_palettes(tool, fixtures, scratch)
        check_fsa(tool, scratch, pngcheck)
    print("outside checks passed")


if __name__ == "__main__":
    main()
