#!/usr/bin/env bash
# kavro-desktop in browser preview as a user meets it in the terminal: the one-time link is the
# first address printed, Enter prints a fresh one, the link hands the secret over in the address
# fragment, and the way-in page and a used link say how to get a new link.
#   preview_terminal_check.sh <kavro-desktop>
set -euo pipefail
program=$1
data=$(mktemp -d)
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  rm -rf "$data"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  echo "--- what the program printed:" >&2
  cat "$data/stdout" "$data/stderr" >&2 2>/dev/null || true
  exit 1
}

coproc APP { KAVRO_HEADLESS=1 KAVRO_DATA_DIR="$data" exec "$program" 2>"$data/stderr"; }
pid=$APP_PID
exec {from_app}<&"${APP[0]}" {to_app}>&"${APP[1]}"

# Reads the program's output up to the next line that ends in a one-time link and sets `link`; any other
# address before the first link fails.
link=""
read_link() {
  local line
  link=""
  while IFS= read -r -t 60 line <&"$from_app"; do
    printf '%s\n' "$line" >>"$data/stdout"
    # The line is in the interface's language ("Open this link: …" or its Arabic): the link ends it.
    if [[ $line =~ (http://[^[:space:]]+/session\?code=[^[:space:]]+)$ ]]; then
      link=${BASH_REMATCH[1]}
      return
    fi
    [[ $1 == first && $line == *http://* ]] && fail "an address before the link: $line"
  done
  fail "no link printed"
}

read_link first
[[ $link =~ ^(http://127\.0\.0\.1:[0-9]+)/session\?code=[0-9a-f]+$ ]] || fail "not a link: $link"
origin=${BASH_REMATCH[1]}
first=$link

echo >&"$to_app"
read_link again
second=$link
[ "$second" != "$first" ] || fail "Enter printed the same link again"

curl -s "$origin/way-in" | grep -q "Open the one-time link" || fail "no page that says how to get in"
# The link hands the secret over in the address fragment, never in a cookie.
answer=$(curl -s -D - -o /dev/null "$first")
grep -q "^HTTP/1.1 302" <<<"$answer" || fail "the first link did not let in"
grep -qi "^location: /#session=[0-9a-f]\{64\}" <<<"$answer" || fail "the link handed no secret over"
if grep -qi "^set-cookie" <<<"$answer"; then fail "the link set a cookie"; fi
used=$(curl -s -w '\n%{http_code}' "$first")
[ "${used##*$'\n'}" = 403 ] || fail "a used link was not refused"
grep -q "This link is not valid or was already used." <<<"$used" || fail "the refusal page"
[ "$(curl -s -o /dev/null -w '%{http_code}' "$second")" = 302 ] || fail "the new link did not let in"

kill -INT "$pid"
status=0
wait "$pid" || status=$?
pid=""
[ "$status" = 0 ] || fail "exit status $status after Ctrl+C"
echo "ok: link first, a new link on Enter, the secret in the fragment, the way-in pages"
