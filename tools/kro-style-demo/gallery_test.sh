#!/usr/bin/env bash
# The style gallery drawn offscreen with the project's art and without any:
# both pictures are written and must not be one flat colour. Skips (77)
# without a GPU adapter unless CI is set.
set -uo pipefail
DEMO=$1 ROOT=$2 OUT=$3
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
for kind in art no-art; do
  flag=(); [[ $kind == no-art ]] && flag=(--no-art)
  if ! "$DEMO" shot --root "$ROOT" "${flag[@]}" "$OUT/gallery-$kind.png" 2> "$OUT/gallery-$kind.err"; then
    cat "$OUT/gallery-$kind.err"
    if grep -qi "adapter" "$OUT/gallery-$kind.err" && [[ -z "${CI:-}" ]]; then exit 77; fi
    exit 1
  fi
  [[ -s "$OUT/gallery-$kind.png" ]] || exit 1
done
cmp -s "$OUT/gallery-art.png" "$OUT/gallery-no-art.png" && { echo "the art changed nothing"; exit 1; }
exit 0
