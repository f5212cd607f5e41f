#!/usr/bin/env bash
# Fails, naming the files, when a tracked .h or .cpp file differs from what clang-format makes
# of it with the project's .clang-format, or when a test file declares anything outside its own
# namespace (the test files are compiled in batches; see scripts/check_test_scopes.py).
set -euo pipefail
cd "$(dirname "$0")/.."
unformatted=$(git ls-files -z -- '*.h' '*.cpp' | xargs -0 -P 4 -n 16 sh -c \
  'for f; do clang-format --style=file "$f" | cmp -s - "$f" || echo "$f"; done' sh | sort)
if [[ -n $unformatted ]]; then
  echo "Not formatted with clang-format (run clang-format -i on them):" >&2
  sed 's/^/  /' <<<"$unformatted" >&2
  exit 1
fi
python3 scripts/check_test_scopes.py
