#!/usr/bin/env bash
# kro-game's source areas depend one way: a file of an area includes headers
# of its own area and of the areas below it only, never of an area above it
# or of another area on its own level. Reads every "kro_game/AREA/..." and
# "AREA/..." include of src/ and include/; prints one line per bad include
# or unplaced file and fails when there is one.
#
# usage: areas_test.sh COMPONENT_DIR
set -u

# From the top: the entry, the commands, the front end and online play (one
# level), the window, the match, sound, and the base under them all.
declare -A LEVEL=(
    [entry]=0
    [commands]=1
    [frontend]=2 [online]=2
    [window]=3
    [match]=4
    [sound]=5
    [base]=6
)

dir=${1:?usage: areas_test.sh COMPONENT_DIR}
cd "$dir" || exit 1
[[ -d src && -d include/kro_game ]] || { echo "$dir: no src/ and include/kro_game/ here"; exit 1; }

bad=0
files=0
while IFS= read -r -d '' file; do
    files=$((files + 1))
    case $file in
        src/main.cpp) area=entry ;;
        include/kro_game/*/*) area=${file#include/kro_game/}; area=${area%%/*} ;;
        src/*/*) area=${file#src/}; area=${area%%/*} ;;
        *) echo "$file: not in an area"; bad=1; continue ;;
    esac
    if [[ -z ${LEVEL[$area]+set} ]]; then
        echo "$file: area $area is not in the order of areas"
        bad=1
        continue
    fi
    from=${LEVEL[$area]}
    while IFS=: read -r line text; do
        target=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"(kro_game\/)?([a-z0-9_]+)\/.*/\2/' <<<"$text")
        # Headers of the other components.
        [[ $text != *'"kro_game/'* && $target == kro_* ]] && continue
        [[ $target == "$area" ]] && continue
        if [[ -z ${LEVEL[$target]+set} ]]; then
            echo "$file:$line: includes area $target, which is not in the order of areas: ${text}"
            bad=1
        elif (( LEVEL[$target] <= from )); then
            echo "$file:$line: $area includes $target, which is not below it: ${text}"
            bad=1
        fi
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z0-9_]+/' "$file")
done < <(find src include -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \) -print0 | sort -z)

if (( files == 0 )); then
    echo "$dir: no source files"
    exit 1
fi
exit "$bad"
