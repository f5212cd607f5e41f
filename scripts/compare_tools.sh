#!/usr/bin/env bash
# Runs developer tools of the Linux build and of the Windows build (under Wine) on the generated
# data folder and fails when their standard output, or the pixels of the PNG files they write,
# differ:
#
#   bash scripts/compare_tools.sh LINUX_BUILD WINE WINDOWS_BUILD
#
# LINUX_BUILD holds gravewick/gravewick and testkit/gw_make_data, WINDOWS_BUILD
# gravewick/gravewick.exe; WINE is the program that runs it.
set -euo pipefail
(($# == 3)) || {
  echo "usage: compare_tools.sh LINUX_BUILD WINE WINDOWS_BUILD" >&2
  exit 2
}
linux=$(realpath "$1")
wine=$2
windows=$(realpath "$3")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
data="$work/data"
"$linux/testkit/gw_make_data" "$data"

# One command per line: the tool and its arguments; DATA is the data folder and OUT.png a
# picture the tool writes.
commands=(
  "rff-list DATA/GLOAM.RFF"
  "map-info DATA/GLOAM.RFF"
  "survey DATA"
  "chan DATA E1M1 100"
  "walls DATA E1M1 0"
  "sprites DATA E1M1 3800 1024 1000"
  "find-vox DATA E1M1"
  "tiles-scan DATA 0 0"
  "qav DATA HOOKUP"
  "dude-near DATA 4096"
  "frozen-slides DATA"
  "shot DATA E1M1 OUT.png 320 200"
  "shotg DATA E1M1 OUT.png 320 200 1"
  "menu-shot DATA OUT.png"
  "sheet DATA 0 63 OUT.png"
  "topdown DATA E1M1 OUT.png 512 1024 8192"
)

# The pixels of a PNG file (8-bit RGB, not interlaced) as hexadecimal text.
pixels() {
  python3 - "$1" <<'EOF'
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG file"
pos, idat = 8, b""
while pos < len(data):
    n, kind = struct.unpack(">I4s", data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + n]
    if kind == b"IHDR":
        w, h, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
        assert (depth, colour, interlace) == (8, 2, 0), "not an 8-bit RGB PNG"
    elif kind == b"IDAT":
        idat += body
    pos += 12 + n
raw, stride, bpp = zlib.decompress(idat), w * 3, 3
out, prev = bytearray(), bytearray(stride)
for y in range(h):
    f, row = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    for i in range(stride):
        a = row[i - bpp] if i >= bpp else 0
        b, c = prev[i], prev[i - bpp] if i >= bpp else 0
        if f == 1: row[i] = (row[i] + a) & 255
        elif f == 2: row[i] = (row[i] + b) & 255
        elif f == 3: row[i] = (row[i] + (a + b) // 2) & 255
        elif f == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            row[i] = (row[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    out += row
    prev = row
print(w, h, out.hex())
EOF
}

differ=0
for line in "${commands[@]}"; do
  read -r -a words <<<"$line"
  for side in linux windows; do
    args=()
    for w in "${words[@]}"; do
      w=${w//DATA/$data}
      args+=("${w//OUT/$work/$side}")
    done
    status=0
    if [[ $side == linux ]]; then
      "$linux/gravewick/gravewick" "${args[@]}" >"$work/$side.out" 2>"$work/$side.err" || status=$?
    else
      "$wine" "$windows/gravewick/gravewick.exe" "${args[@]}" >"$work/$side.out" \
        2>"$work/$side.err" || status=$?
    fi
    if ((status != 0)); then
      echo "FAILED  $side build: $line (exit status $status)"
      sed 's/^/        /' "$work/$side.err"
      differ=1
    fi
  done
  what="${words[0]}: standard output"
  same=1
  cmp -s "$work/linux.out" "$work/windows.out" || same=0
  if [[ $line == *OUT.png* ]]; then
    what="${words[0]}: standard output and pixels"
    [[ -f $work/linux.png && -f $work/windows.png ]] || same=0
    ((same)) && [[ $(pixels "$work/linux.png") == "$(pixels "$work/windows.png")" ]] || same=0
    rm -f "$work/linux.png" "$work/windows.png"
  fi
  if ((same)); then
    echo "same    $what ($line)"
  else
    echo "DIFFER  $what ($line)"
    differ=1
  fi
done
((differ == 0)) || {
  echo "compare_tools.sh: the Windows build's output differs from the Linux build's" >&2
  exit 1
}
