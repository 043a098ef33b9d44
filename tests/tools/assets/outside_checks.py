#!/usr/bin/env python3
"""Reads what qb_assets wrote with Python's own zlib, json and struct, so the level and palette
files are confirmed by readers that share no code with the tool.

usage: outside_checks.py QB_ASSETS FIXTURES_DIR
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


def main():
    tool, fixtures = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as scratch:
        check_level(tool, fixtures, scratch)
        check_palettes(tool, fixtures, scratch)
    print("outside checks passed")


if __name__ == "__main__":
    main()
