#!/usr/bin/env bash
# Builds the optimised preset and runs the benchmark programs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release
cmake --build --preset release
for b in build/release/bench/gw_bench_*; do
  [[ -x "$b" ]] && "$b" "$@"
done
