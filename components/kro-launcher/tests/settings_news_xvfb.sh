#!/usr/bin/env bash
# kro-launcher's Settings and News pages on a virtual X display: the demo
# data imported into a library, a loopback release feed of twelve releases
# (one of them newer than the launcher) that the start-up check reads, the
# Settings tab and then the News tab clicked and each page captured. Skips
# (77) without Xvfb or xdotool unless CI is set. Arguments: kro-launcher,
# xshot, kro-demodata, the feed server, the build folder (fonts and art),
# the Settings PNG and the News PNG to write.
set -euo pipefail
LAUNCHER=$1 XSHOT=$2 DEMODATA=$3 FEED=$4 BUILD=$5 OUT_SETTINGS=$6 OUT_NEWS=$7
for tool in xvfb-run xdotool; do
  if ! command -v "$tool" > /dev/null; then
    [[ -n "${CI:-}" ]] && { echo "$tool is missing"; exit 1; }
    exit 77
  fi
done
WORK=$(mktemp -d)
feed_pid=
cleanup() {
  [[ -n "$feed_pid" ]] && kill "$feed_pid" 2> /dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
"$DEMODATA" "$WORK/data" > /dev/null
mkdir -p "$WORK/lib" "$WORK/root/crates/kro-launcher" "$WORK/saves" "$WORK/config"
KRO_LIBRARY=$WORK/lib "$LAUNCHER" import "$WORK/data/KRO.exe" "$WORK/data" > /dev/null
ln -s "$(cd "$BUILD" && pwd)/remastered" "$WORK/root/remastered"
cp -r "$BUILD/crates/kro-launcher/art" "$WORK/root/crates/kro-launcher/art"

# Twelve releases, v0.1.0 to v0.1.11 with v0.2.0 in fourth place.
{
  printf '['
  for i in $(seq 0 11); do
    tag="v0.1.$i"; [[ $i == 3 ]] && tag=v0.2.0
    [[ $i != 0 ]] && printf ','
    printf '{"tag_name":"%s","name":"Release %s","published_at":"2025-%02d-02T10:00:00Z",' "$tag" "$tag" $((1 + i % 12))
    printf '"body":"## What changed\\n- The pitch lines are sharper.\\n- Saves load faster.","assets":[]}'
  done
  printf ']'
} > "$WORK/feed.json"
"$FEED" "$WORK/feed.json" 60 > "$WORK/port" &
feed_pid=$!
for _ in $(seq 100); do [[ -s "$WORK/port" ]] && break; sleep 0.05; done
port=$(cat "$WORK/port")

export KRO_LIBRARY="$WORK/lib" KRO_SAVE_DIR="$WORK/saves" KRO_SETTINGS="$WORK/config/settings.ron"
export KRO_RELEASES_URL="http://127.0.0.1:$port/releases"
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
cd "$WORK/root"
# The tabs' centres on the 84-point title bar of a 1360 x 860 window.
xvfb-run -a -s "-screen 0 1360x860x24" bash -c '
  "$0" 2> "$1/err" &
  pid=$!
  sleep 4
  xdotool mousemove 492 57 click 1
  sleep 1
  "$2" "$3"
  xdotool mousemove 813 57 click 1
  sleep 1
  "$2" "$4"
  kill -TERM $pid
  status=0; wait $pid || status=$?
  cat "$1/err"
  exit $status' "$LAUNCHER" "$WORK" "$XSHOT" "$OUT_SETTINGS" "$OUT_NEWS"
grep -q . "$OUT_SETTINGS"
grep -q . "$OUT_NEWS"
# The window saved nothing on its own: no click changed a setting.
[[ ! -e "$WORK/config/settings.ron" ]]
