#!/usr/bin/env bash
# The style gallery drawn offscreen with the project's art and without any:
# each picture shows the gallery's buttons, panels and cards in their
# colours at their places, the art's flags and tab only where it is used.
# Skips (77) without a GPU adapter unless CI is set.
set -uo pipefail
DEMO=$1 ROOT=$2 XREGION=$3 OUT=$4
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
. "$(dirname "$0")/../../scripts/xvfb-lib.sh"
. "$(dirname "$0")/gallery_checks.sh"
ok=0
for kind in art no-art; do
  flag=(); [[ $kind == no-art ]] && flag=(--no-art)
  if ! "$DEMO" shot --root "$ROOT" "${flag[@]}" "$OUT/gallery-$kind.png" 2> "$OUT/gallery-$kind.err"; then
    cat "$OUT/gallery-$kind.err"
    if grep -qi "adapter" "$OUT/gallery-$kind.err" && [[ -z "${CI:-}" ]]; then exit 77; fi
    exit 1
  fi
  gallery_shows "$XREGION" "$OUT/gallery-$kind.png" "$kind" || ok=1
done
exit "$ok"
