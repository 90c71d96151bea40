#!/usr/bin/env bash
# Installs what is needed, builds, writes the synthetic game-data folder and
# runs the game's tools on it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "${JOBS:-$(nproc)}"

DEMO=build/demo-data
rm -rf "$DEMO"
build/tools/kro-demodata/kro-demodata "$DEMO"
echo "== the synthetic game data"
find "$DEMO" -type f | sort
