#!/usr/bin/env bash
# Runs every test: C++ unit and desktop-host tests (ctest, under Xvfb), the
# UI's type check, import-layer check and unit tests, and the end-to-end tests
# of the browser preview against the reference service. Exits non-zero on any
# failure.
set -uo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=xvfb.sh
. scripts/xvfb.sh

failed=()
step() {
  local name="$1"; shift
  echo "==> $name"
  if ! "$@"; then failed+=("$name"); fi
}

step "C++ tests" ctest --test-dir build/cmake --output-on-failure -j2
step "Sheet reader fuzzing (brief)" ctest --test-dir build/fuzz -R '^workspace_fuzz_' --output-on-failure -j2
step "Debian package" host/packaging/check-package.sh "$(ls -1 build/cmake/sonwick_*.deb | head -n1)"
step "UI type check" npm run --silent typecheck
step "UI import layers" npm run --silent check:layers
step "UI unit tests" npm run --silent test:unit
step "End-to-end tests" npm run --silent test:e2e

if ((${#failed[@]})); then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "All test suites passed."
