#!/usr/bin/env bash
# Sets up the machine, builds the optimised program and runs it with the given arguments.
# A developer tool (a first argument that is not an option) and --help run as given. To play,
# the program looks for the game's data folder (--data DIR, data_dir in gravewick.ini next to
# the executable, the working folder, the executable's folder or its gloam subfolder); when
# none of them holds GLOAM.RFF, the generated demo is made once in the build tree and played.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
build="$root/build/release"
log="$(mktemp)"
trap 'rm -f "$log"' EXIT

# Runs a set-up or build step quietly; on failure shows what it printed and stops.
quiet() {
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    echo "run.sh: '$*' failed" >&2
    exit 1
  fi
}

# Runs a build step: on a terminal with its progress (ninja's status line), on stderr so that
# stdout holds only the program's output; elsewhere quietly.
build_step() {
  if [[ -t 2 ]]; then
    if ! "$@" >&2; then
      echo "run.sh: '$*' failed" >&2
      exit 1
    fi
  else
    quiet "$@"
  fi
}

echo "run.sh: building the optimised program (a few minutes the first time)" >&2
quiet bash scripts/setup.sh
quiet cmake --preset release
build_step cmake --build --preset release --target gravewick
exe="$build/gravewick/gravewick"

# True when the folder holds GLOAM.RFF in any letter case.
holds_archive() {
  [[ -d "$1" ]] && find "$1" -maxdepth 1 -type f -iname gloam.rff | grep -q .
}

runs_as_given() {
  local arg
  for arg in "$@"; do
    [[ "$arg" == --data || "$arg" == -data || "$arg" == -h || "$arg" == --help ]] && return 0
  done
  local ini="$build/gravewick/gravewick.ini" dir
  if [[ -f "$ini" ]]; then
    dir="$(sed -n 's/^[[:space:]]*data_dir[[:space:]]*=[[:space:]]*\([^;]*[^;[:space:]]\).*/\1/p' "$ini" | tail -n 1)"
    if [[ -n "$dir" ]]; then
      [[ "$dir" == /* ]] || dir="$build/gravewick/$dir"
      holds_archive "$dir" && return 0
    fi
  fi
  holds_archive . || holds_archive "$build/gravewick" || holds_archive "$build/gravewick/gloam"
}

if [[ $# -gt 0 && "$1" != -* ]] || runs_as_given "$@"; then
  exec "$exe" "$@"
fi

demo="$build/demo"
build_step cmake --build --preset release --target gw_make_data
maker="$build/testkit/gw_make_data"
if [[ ! -f "$demo/.made" || "$maker" -nt "$demo/.made" ]]; then
  rm -rf "$demo"
  quiet "$maker" --demo "$demo"
  touch "$demo/.made"
fi
{
  echo "run.sh: no game data found; playing the generated demo in $demo."
  echo "run.sh: to play Gloam, point Gravewick at your own copy of the game's folder:"
  echo "run.sh:   bash scripts/run.sh --data /path/to/gloam"
  echo "run.sh: or set data_dir in $build/gravewick/gravewick.ini."
} >&2
exec "$exe" --data "$demo" "$@"
