#!/usr/bin/env bash
# kro-render-shot's wrong command lines: the problem in one line, then the
# usage, status 2, before any device is asked for. Argument: the program.
set -u
SHOT=$1
USAGE="usage: kro-render-shot DATA MODEL OUT.png [WIDTH HEIGHT [LOOK]]"
failed=0
while IFS='|' read -r args line; do
  read -ra words <<<"$args"
  err=$("$SHOT" "${words[@]}" 2>&1 >/dev/null); status=$?
  [[ $status == 2 ]] || { echo "FAILED: [$args] exits $status"; failed=1; }
  [[ $err == "kro-render-shot: $line"$'\n'"$USAGE" ]] || { echo "FAILED: [$args] prints: $err"; failed=1; }
done <<'CASES'
|0 arguments given, wants 3, 5 or 6
a b|2 arguments given, wants 3, 5 or 6
a b c 640|4 arguments given, wants 3, 5 or 6
a b c 640 480 original x|7 arguments given, wants 3, 5 or 6
CASES
exit $failed
