#!/usr/bin/env bash
# kro-game's source areas depend one way: a file of an area includes headers
# of its own area and of the areas below it only, never of an area above it
# or of another area on its own level. The includes are read as the compiler
# reads them: its preprocessor lists every header each file of src/ and
# include/ takes in, through any spelling (<...> or "...", a relative path,
# comments or macros in the directive) and through the headers it includes.
# Prints one line per bad include or unplaced file and fails when there is one.
#
# usage: areas_test.sh COMPONENT_DIR CXX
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

dir=${1:?usage: areas_test.sh COMPONENT_DIR CXX}
cxx=${2:?usage: areas_test.sh COMPONENT_DIR CXX}
cd "$dir" || exit 1
[[ -d src && -d include/kro_game ]] || { echo "$dir: no src/ and include/kro_game/ here"; exit 1; }

# The area of a file of this component, none for any other file.
area_of() {
    case $1 in
        src/main.cpp) echo entry ;;
        include/kro_game/*/*) local a=${1#include/kro_game/}; echo "${a%%/*}" ;;
        src/*/*) local a=${1#src/}; echo "${a%%/*}" ;;
    esac
}

mapfile -d '' files < <(find src include -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \) -print0 | sort -z)
if (( ${#files[@]} == 0 )); then
    echo "$dir: no source files"
    exit 1
fi

bad=0
for file in "${files[@]}"; do
    area=$(area_of "$file")
    if [[ -z $area ]]; then
        echo "$file: not in an area"
        bad=1
    elif [[ -z ${LEVEL[$area]+set} ]]; then
        echo "$file: area $area is not in the order of areas"
        bad=1
    fi
done
(( bad )) && exit 1

# One rule a file: "x.o: FILE HEADER...". Headers of other components are
# not found here (-MG lists them as written) and belong to no area.
# Older compilers spell the standard c++2b.
std=c++23
"$cxx" -std=$std -fsyntax-only -x c++ /dev/null 2> /dev/null || std=c++2b
deps=$("$cxx" -std=$std -MM -MG -x c++ -I include -I src "${files[@]}" 2> "${TMPDIR:-/tmp}/areas_err.$$")
status=$?
if (( status != 0 )); then
    echo "the preprocessor failed on the sources:"
    cat "${TMPDIR:-/tmp}/areas_err.$$"
    rm -f "${TMPDIR:-/tmp}/areas_err.$$"
    exit 1
fi
rm -f "${TMPDIR:-/tmp}/areas_err.$$"

while read -r -a words; do
    (( ${#words[@]} >= 2 )) || continue
    file=${words[1]}
    area=$(area_of "$file")
    from=${LEVEL[$area]}
    for dep in "${words[@]:2}"; do
        # As the compiler found it: folded into a path from the component folder.
        path=${dep#./}
        [[ $path == *..* || $path == /* ]] && path=$(realpath -m --relative-to=. -- "$dep")
        target=$(area_of "$path")
        [[ -z $target || $target == "$area" ]] && continue
        if [[ -z ${LEVEL[$target]+set} ]]; then
            echo "$file: includes $path, of area $target, which is not in the order of areas"
            bad=1
        elif (( LEVEL[$target] <= from )); then
            echo "$file: $area includes $path, of area $target, which is not below it"
            bad=1
        fi
    done
done < <(sed -e ':a' -e '/\\$/N; s/\\\n//; ta' <<<"$deps")

exit "$bad"
