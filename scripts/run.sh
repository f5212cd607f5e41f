#!/usr/bin/env bash
# Sets up the machine, builds the optimised program and runs it with the given arguments.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/setup.sh >/dev/null
cmake --preset release >/dev/null
cmake --build --preset release --target gravewick >/dev/null
exec "$root/build/release/gravewick/gravewick" "$@"
