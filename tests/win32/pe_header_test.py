#!/usr/bin/env python3
"""pe_header_test.py <program.exe>: the program's PE optional header says what Windows needs to
run it well: terminal-server aware (no per-session compatibility redirections of its files and
registry on a remote desktop host) and a subsystem version of at least 6.0 (no legacy behaviour
Windows keeps for programs built for XP and older, such as virtualised window frames)."""
import struct
import sys

TERMINAL_SERVER_AWARE = 0x8000

with open(sys.argv[1], "rb") as f:
    data = f.read()
if data[:2] != b"MZ":
    sys.exit(f"FAIL: {sys.argv[1]} is no DOS/PE program")
pe = struct.unpack_from("<I", data, 0x3C)[0]
if data[pe:pe + 4] != b"PE\0\0":
    sys.exit("FAIL: no PE signature")
opt = pe + 24  # signature (4) + COFF file header (20)
magic = struct.unpack_from("<H", data, opt)[0]
if magic not in (0x10B, 0x20B):
    sys.exit(f"FAIL: unknown optional header magic {magic:#x}")
# Both PE32 and PE32+ keep these at the same offsets of the optional header.
major, minor = struct.unpack_from("<HH", data, opt + 48)
dll_characteristics = struct.unpack_from("<H", data, opt + 70)[0]

faults = []
if not dll_characteristics & TERMINAL_SERVER_AWARE:
    faults.append(f"DllCharacteristics {dll_characteristics:#06x} lacks TERMINAL_SERVER_AWARE")
if major < 6:
    faults.append(f"subsystem version {major}.{minor} is below 6.0")
for fault in faults:
    print("FAIL:", fault)
if faults:
    sys.exit(1)
print(f"PASS: DllCharacteristics {dll_characteristics:#06x}, subsystem version {major}.{minor}")
