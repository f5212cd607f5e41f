#!/usr/bin/env bash
# Cross-builds the 64-bit Windows executable and its test programs on Debian with MinGW-w64,
# then runs every test program under Wine, headless (SDL's dummy video and audio drivers),
# printing each program's closing lines; then compares the developer tools' output of the
# Windows build with the Linux build's (build/ci) on the generated data folder when that build
# is there. Installs what is missing (the cross compiler, Wine, dpkg-dev) and builds the
# libraries from Debian's source packages into a cache outside the clone (scripts/deps.sh).
# The executable is build/windows/gravewick/gravewick.exe. CMAKE_BUILD_PARALLEL_LEVEL sets
# the build jobs, the libraries' too (all cores by default).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

started=$SECONDS
step() { printf '== %s (at %d s)\n' "$*" $((SECONDS - started)); }

step "windows: tools"
bash scripts/setup.sh cmake ninja-build wine64 >/dev/null

step "windows: libraries from Debian's source packages"
roots=()
for package in fmtlib googletest libpng1.6 libsdl2 onetbb; do
  roots+=("$(bash scripts/deps.sh "$package" mingw)")
done

step "windows: build"
# Libraries in new folders (a new version) are found afresh: CMake keeps the paths it found.
joined=$(IFS=';' && echo "${roots[*]}")
fresh=()
[[ -f build/windows/deps-roots.txt && $(<build/windows/deps-roots.txt) == "$joined" ]] ||
  fresh=(--fresh)
cmake --preset windows "${fresh[@]}" -DCMAKE_FIND_ROOT_PATH="$joined" >/dev/null
echo "$joined" >build/windows/deps-roots.txt
cmake --build --preset windows

# The executable needs no DLL beside it: it imports only Windows' own.
imports=$(x86_64-w64-mingw32-objdump -p build/windows/gravewick/gravewick.exe |
  sed -n 's/^[[:space:]]*DLL Name: //p' | sort -u | tr '\n' ' ')
echo "gravewick.exe imports: $imports"
for dll in $imports; do
  shopt -s nocasematch
  case $dll in
    kernel32.dll | user32.dll | gdi32.dll | advapi32.dll | shell32.dll | ole32.dll | oleaut32.dll | \
      imm32.dll | version.dll | winmm.dll | setupapi.dll | msvcrt.dll | api-ms-win-*.dll) ;;
    *)
      echo "windows: gravewick.exe needs $dll, which is not Windows' own" >&2
      exit 1
      ;;
  esac
  shopt -u nocasematch
done

# A Wine prefix of the build's own, made once; no display, no sound card, no Mono or Gecko.
wine=/usr/lib/wine/wine64
export WINEPREFIX="$root/build/windows/wine"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
unset DISPLAY WAYLAND_DISPLAY
if [[ ! -f $WINEPREFIX/system.reg ]]; then
  step "windows: Wine prefix"
  "$wine" wineboot --init >/dev/null 2>&1
  /usr/lib/wine/wineserver -w
fi

step "windows: tests under Wine"
logs="$root/build/windows/test-logs"
rm -rf "$logs"
mkdir -p "$logs"
# Each test program with the TIMEOUT that CTest gives it (seconds), a tab between them.
list_tests='import json, sys
for t in json.load(sys.stdin)["tests"]:
    timeout = [p["value"] for p in t.get("properties", []) if p["name"] == "TIMEOUT"]
    if not timeout:
        sys.exit("windows: the CTest test " + t["name"] + " has no TIMEOUT")
    print(timeout[0], t["command"][-1], sep="\t")'
mapfile -t tests < <(cd build/windows && ctest --show-only=json-v1 | python3 -c "$list_tests")
((${#tests[@]})) || {
  echo "windows: no test programs" >&2
  exit 1
}
programs=()
pids=()
for test in "${tests[@]}"; do
  exe=${test#*$'\t'}
  programs+=("$exe")
  name=$(basename "$exe" .exe)
  (cd "$(dirname "$exe")" && exec timeout "${test%%$'\t'*}" "$wine" "$exe" --gtest_color=no) \
    >"$logs/$name.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!programs[@]}"; do
  name=$(basename "${programs[i]}" .exe)
  status=0
  wait "${pids[i]}" || status=$?
  echo "-- $name (exit status $status)"
  if ((status != 0)); then
    failed=1
    # The failing tests' own lines, then the summary.
    grep -v -E '^\[ +(RUN|OK) +\]' "$logs/$name.log" | tail -n 200
  else
    sed -n '/^\[==========\] .* ran\./,$p' "$logs/$name.log"
  fi
done
((failed == 0)) || {
  echo "windows: test programs failed; the logs are in $logs" >&2
  exit 1
}

if [[ -x build/ci/gravewick/gravewick && -x build/ci/testkit/gw_make_data ]]; then
  step "windows: the tools' output against the Linux build's"
  bash scripts/compare_tools.sh build/ci "$wine" build/windows
else
  echo "windows: no Linux build in build/ci: the tools' output is not compared"
fi
step "windows: done in $((SECONDS - started)) s"
