#!/usr/bin/env bash
# kro-launcher's Settings and News pages on a virtual X display: the demo
# data imported into a library, a loopback release feed of twelve releases
# (one of them newer than the launcher) that the start-up check reads, and
# each page drawn by the window's own frames and captured. Skips (77)
# without Xvfb unless CI is set. Arguments: kro-launcher, kro-demodata, the
# feed server, the page shot program, the picture checker, the build folder
# (fonts and art), the Settings PNG and the News PNG to write.
set -euo pipefail
LAUNCHER=$1 DEMODATA=$2 FEED=$3 SHOT=$4 CHECK=$5 BUILD=$6 OUT_SETTINGS=$7 OUT_NEWS=$8
. "$(dirname "$0")/../../../scripts/xvfb-lib.sh"
xvfb_begin
"$DEMODATA" "$WORK/data" > /dev/null
mkdir -p "$WORK/lib" "$WORK/root/crates/kro-launcher" "$WORK/saves" "$WORK/config"
KRO_LIBRARY=$WORK/lib "$LAUNCHER" import "$WORK/data/KRO.exe" "$WORK/data" > /dev/null
ln -s "$(cd "$BUILD" && pwd)/remastered" "$WORK/root/remastered"
cp -r "$BUILD/crates/kro-launcher/art" "$WORK/root/crates/kro-launcher/art"

# Twelve releases, v0.1.0 to v0.1.11 with v0.2.0 in fourth place; the
# second newest, v0.1.11, is a test build.
{
  printf '['
  for i in $(seq 0 11); do
    tag="v0.1.$i"; [[ $i == 3 ]] && tag=v0.2.0
    [[ $i != 0 ]] && printf ','
    printf '{"tag_name":"%s","name":"Release %s","published_at":"2025-%02d-02T10:00:00Z",' "$tag" "$tag" $((1 + i % 12))
    [[ $i == 11 ]] && printf '"prerelease":true,'
    printf '"body":"## What changed\\n- The pitch lines are sharper.\\n- Saves load faster.","assets":[]}'
  done
  printf ']'
} > "$WORK/feed.json"
# The feed server is ended at exit with the display.
"$FEED" "$WORK/feed.json" 60 > "$WORK/port" &
# Its port, once it listens (a minute at most).
for _ in $(seq 1200); do [[ -s "$WORK/port" ]] && break; sleep 0.05; done
port=$(cat "$WORK/port")

export KRO_LIBRARY="$WORK/lib" KRO_SAVE_DIR="$WORK/saves" KRO_SETTINGS="$WORK/config/settings.ron"
export KRO_RELEASES_URL="http://127.0.0.1:$port/releases"
xvfb_start 1360x860x24
"$SHOT" "$WORK/root" settings "$OUT_SETTINGS"
"$SHOT" "$WORK/root" news "$OUT_NEWS"
# Drawing the pages saved nothing: no setting changed.
[[ ! -e "$WORK/config/settings.ron" ]]
# The test build's title has its amber " test build " tag beside it, and
# no other release has one.
"$CHECK" count "$OUT_NEWS" 160 620 400 660 232 187 92 8 400 100000
"$CHECK" count "$OUT_NEWS" 160 410 400 450 232 187 92 8 0 0
# The explanation beside the Borderless option sits level with the
# option's text: nothing of either above that band.
"$CHECK" count "$OUT_SETTINGS" 160 340 550 349 168 154 130 20 0 0
"$CHECK" count "$OUT_SETTINGS" 160 349 550 372 168 154 130 20 100 100000
"$CHECK" count "$OUT_SETTINGS" 84 340 148 349 239 228 204 40 0 0
