# The studio's picture tests' checks of a capture; sourced after xvfb-lib.sh.
#   region_is NAME X Y W H TEST: XREGION's "corner R G B drawn N" of the
#   rectangle (pixels of the 1600 x 960 window) as red, green, blue and
#   drawn (pixels that differ from the corner), then the shell arithmetic
#   TEST over them; a failed test names the region and what was found.
region_is() {
  local name=$1 test=$6 red green blue drawn
  read -r _ red green blue _ drawn _ < <("$XREGION" "$OUT" "$OUT" "$2" "$3" "$4" "$5")
  echo "$name: corner $red $green $blue, $drawn pixels drawn"
  if ! (( $test )); then echo "$name: not as expected ($test)"; exit 1; fi
}

# region_holds X Y W H TEST: the same test, quietly, as a status.
region_holds() {
  local test=$5 red green blue drawn
  read -r _ red green blue _ drawn _ < <("$XREGION" "$OUT" "$OUT" "$1" "$2" "$3" "$4") || return 1
  (( $test ))
}
