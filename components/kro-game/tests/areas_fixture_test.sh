#!/usr/bin/env bash
# The areas check on a small component made here: it passes on includes that
# go down, and fails on a base file that takes in the entry's header however
# the include is spelt.
#
# usage: areas_fixture_test.sh AREAS_TEST CXX
set -u
check=${1:?usage: areas_fixture_test.sh AREAS_TEST CXX}
cxx=${2:?usage: areas_fixture_test.sh AREAS_TEST CXX}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/include/kro_game/entry" "$tmp/include/kro_game/base" "$tmp/src/base" "$tmp/src/entry"
printf '#pragma once\n#include "kro_game/base/low.hpp"\nint dispatch();\n' > "$tmp/include/kro_game/entry/dispatch.hpp"
printf '#pragma once\nint low();\n' > "$tmp/include/kro_game/base/low.hpp"
printf '#include "kro_game/entry/dispatch.hpp"\n#include <kro_formats/util.hpp>\nint main() { return dispatch(); }\n' \
    > "$tmp/src/main.cpp"
printf '#include "kro_game/base/low.hpp"\nint low() { return 0; }\n' > "$tmp/src/base/low.cpp"

failed=0
if ! out=$(bash "$check" "$tmp" "$cxx"); then
    echo "a component whose includes go down fails the check:"
    echo "$out"
    failed=1
fi

forms=(
    '#include <kro_game/entry/dispatch.hpp>'
    '#include "../../include/kro_game/entry/dispatch.hpp"'
    '#include /*c*/ "kro_game/entry/dispatch.hpp"'
    '#define UP "kro_game/entry/dispatch.hpp"
#include UP'
    '#include "kro_game/base/up.hpp"'
)
# A header of the base's own area that takes in the entry's.
printf '#pragma once\n#include <kro_game/entry/dispatch.hpp>\n' > "$tmp/include/kro_game/base/up.hpp.off"
for form in "${forms[@]}"; do
    [[ $form == *base/up.hpp* ]] && mv "$tmp/include/kro_game/base/up.hpp.off" "$tmp/include/kro_game/base/up.hpp"
    printf '%s\nint bad() { return 1; }\n' "$form" > "$tmp/src/base/bad.cpp"
    if out=$(bash "$check" "$tmp" "$cxx"); then
        echo "passed with: $form"
        failed=1
    elif [[ $out != *"src/base/bad.cpp: base includes include/kro_game/entry/dispatch.hpp"* ]]; then
        echo "with: $form"
        echo "the check did not name the include:"
        echo "$out"
        failed=1
    fi
done
exit "$failed"
