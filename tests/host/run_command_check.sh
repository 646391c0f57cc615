#!/usr/bin/env bash
# scripts/run started a second time with nothing changed does no build work: the UI bundle is
# left as it is and ninja has nothing to do. Builds one small target (the embedded UI bundle, which
# a rebuilt ui/dist would touch) in its own folder to stay cheap.
#   run_command_check.sh <repository> <build folder for the check>
set -euo pipefail
repo=$1
export KAVRO_RUN_BUILD_DIR=$2
export KAVRO_RUN_TARGETS=kavro_ui_bundle
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
fail() {
  echo "FAIL: $*" >&2
  echo "--- second start:" >&2
  cat "$logs/second" >&2
  exit 1
}
stamps() { stat -c '%n %Y' "$repo/ui/dist/index.html" "$repo/ui/node_modules/.kavro-dist.sha256"; }

"$repo/scripts/run" --build-only >"$logs/first" 2>&1 || { cat "$logs/first" >&2; exit 1; }
before=$(stamps)
"$repo/scripts/run" --build-only >"$logs/second" 2>&1 || fail "the second start failed"

grep -q "build-ui: ui/dist is up to date" "$logs/second" || fail "the UI bundle was not up to date"
grep -q "ninja: no work to do." "$logs/second" || fail "ninja had work to do"
if grep -E "npm ci|vite build|eslint|vitest|Configuring|Building|Linking|Compressing" "$logs/second"; then
  fail "build work on the second start"
fi
[ "$(stamps)" = "$before" ] || fail "ui/dist or its stamp changed"
grep -q "^run: building kavro_ui_bundle took " "$logs/second" || fail "no step times"
echo "ok: the second start did no build work"
cat "$logs/second"
