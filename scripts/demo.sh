#!/usr/bin/env bash
# Installs what is needed, builds, writes the synthetic game-data folder and
# runs the game's tools on it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "${JOBS:-$(nproc)}"

DEMO=build/demo-data
DEMO_PACK=build/demo-remaster
rm -rf "$DEMO" "$DEMO_PACK"
build/tools/kro-demodata/kro-demodata "$DEMO" --pack "$DEMO_PACK"
echo "== the synthetic game data"
find "$DEMO" -type f | sort

# kro-game on the synthetic data, with a library of its own that stays in
# the build folder with the packs the demo installs (KRO_LIBRARY=build/demo-library).
GAME=build/components/kro-game/kro-game
KRO_LIBRARY="$PWD/build/demo-library"
rm -rf "$KRO_LIBRARY"
mkdir -p "$KRO_LIBRARY"
export KRO_LIBRARY
export KRO_SETTINGS="$KRO_LIBRARY/settings.ron"
unset KRO_PROFILE KRO_DATA
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

echo "== kro-game list fsh fpm ccd"
"$GAME" --data "$DEMO" list fsh fpm ccd
echo "== kro-game pack new"
"$GAME" pack new "$WORK/meadow" demo.meadow Meadow read-me
mkdir -p "$WORK/meadow/disc/Data"
printf 'The meadow pack was here.\n' > "$WORK/meadow/disc/Data/ReadMe.TXT"
echo "== kro-game pack check"
"$GAME" --data "$DEMO" pack check "$WORK/meadow"
echo "== kro-game pack build"
"$GAME" --data "$DEMO" pack build "$WORK/meadow" --out "$WORK"
echo "== kro-game pack install (library $KRO_LIBRARY)"
"$GAME" pack install "$WORK/demo.meadow-0.1.0.kropack"
"$GAME" pack list
echo "== kro-game list txt (the pack's disc folder laid over the game data)"
"$GAME" --data "$DEMO" list txt
echo "== kro-game textures --stadium demo, twice"
"$GAME" --data "$DEMO" textures --stadium demo --out "$WORK/textures"
"$GAME" --data "$DEMO" textures --stadium demo --out "$WORK/textures"
find "$WORK/textures" -type f | sort
echo "== kro-game export (glTF binary files at their pack slots)"
"$GAME" --data "$DEMO" export Data/Players/Keeper/Keeper.fpm Data/Stadiums/Meadow/Models/GoalPost.fpm --out "$WORK/export"
find "$WORK/export" -type f | sort
echo "== the remastered-texture pack $DEMO_PACK, with the painted stadium textures added"
mkdir -p "$DEMO_PACK/textures/stadium"
cp -R "$WORK/textures/." "$DEMO_PACK/textures/stadium/"
printf 'include stadium/textures.txt\n' >> "$DEMO_PACK/textures/textures.txt"
"$GAME" --data "$DEMO" pack check "$DEMO_PACK"
"$GAME" --data "$DEMO" pack build "$DEMO_PACK" --out "$WORK"
"$GAME" pack install "$WORK/demo.remaster-0.1.0.kropack"
"$GAME" pack list

echo "== kro-render-shot: the demo stadium drawn in the original look"
build/tools/kro-render-shot/kro-render-shot "$DEMO" stadium/demo/gfx/stadium.fpm build/demo-stadium.png
echo "== kro-render-shot: the demo stadium in the remastered look"
build/tools/kro-render-shot/kro-render-shot "$DEMO" stadium/demo/gfx/stadium.fpm build/demo-stadium-remastered.png 640 480 remastered
echo "== kro-game sim TEAM_A.cli TEAM_B.cli --time 10 (a headless match and its replay)"
"$GAME" --data "$DEMO" sim TEAM_A.cli TEAM_B.cli --time 10 --out "$WORK/replay.json"
echo "== kro-game challenge cpass --stadium arena --time 5 (a training challenge headless, its last frame drawn to a PNG)"
"$GAME" --data "$DEMO" challenge cpass --stadium arena --time 5 --out build/demo-challenge.png --size 640x360
echo "== kro-game sound and music, rendered to WAV files"
"$GAME" --data "$DEMO" sound event Audio/cats/gui.map 2 --out "$WORK/event.wav"
"$GAME" --data "$DEMO" sound speech English 'Chal\CS.dat' --out "$WORK/speech.wav"
"$GAME" --data "$DEMO" music fe 0 --out "$WORK/music.wav"
echo "== kro-game commentary TEAM_A TEAM_B --time 30 (the commentary of a headless match)"
"$GAME" --data "$DEMO" commentary TEAM_A TEAM_B --time 30
echo "== kro-game shot: the demo keeper in its idle clip"
"$GAME" --data "$DEMO" shot Data/Players/Keeper/Keeper.fpm --anim Data/Players/Keeper/Keeper_Rig.fas --time 0.5 \
  --out build/demo-keeper.png
echo "== kro-game shot: the keeper as an edited glTF file, drawn with its own embedded texture"
"$GAME" --data "$DEMO" shot "$WORK/export/models/Data/Players/Keeper/Keeper.glb" \
  --skeleton Data/Players/Keeper/Keeper_Rig.skl --tex-from Data/Players/Keeper/Keeper.fpm --out build/demo-keeper-edited.png
echo "== kro-game cutscene: a frame of the demo goal scene (with its load log and sound)"
KRO_CS_LOG=1 KRO_CS_WAV="$WORK/cutscene.wav" "$GAME" --data "$DEMO" cutscene demogoal vorne quell --time 1.5 \
  --look original --out build/demo-cutscene.png
echo "== kro-game movie: the first picture of the demo disc movie"
"$GAME" --data "$DEMO" movie root/movies/demo.tgq --out build/demo-movie.png
echo "== kro-game play: the default teams in the demo arena, half a second in, headless"
"$GAME" --no-packs --data "$DEMO" play --stadium arena --time 0.5 --out build/demo-play.png
echo "== kro-game play: five seconds in the demo arena with the installed remaster pack's scenery"
"$GAME" --data "$DEMO" play --stadium arena --time 5 --out build/demo-play-pack.png
echo "== kro-game frontend: the demo front end's title with its waving puppet, twice, then after enter its options screen, on the virtual surface"
KRO_NO_SAVE= "$GAME" --data "$DEMO" frontend boot --keys 0.5:F12,0.9:F12,1.5:enter --time 2.5 --out build/demo-frontend.png
echo "== kro-game screen boot: the demo front end's flow, booted and run 3 s headless"
KRO_FE_WAV="$WORK/fe-speech.wav" "$GAME" --data "$DEMO" screen boot --out build/demo-screen.png --time 3
echo "== kro-game fe: the demo front end's backdrop layer on its own"
"$GAME" --data "$DEMO" fe fe_backdrop.vso --out build/demo-fe-layer.png
