# The places of the style gallery (1280 x 800) that prove what it drew;
# sourced after scripts/xvfb-lib.sh.
#   gallery_shows XREGION PNG art|no-art: status 0 when every place has its
#   colour, else 1 once each place that has not is named.
gallery_shows() {
  local xregion=$1 png=$2 kind=$3 ok=0
  shows() { xvfb_expect_colour "$1" "$xregion" "$png" "${@:2}" || ok=1; }
  shows "the title bar" 600 30 20 50 14 40 6 30
  shows "the gold button" 30 92 190 235 145 190 50 100
  shows "the PLAY button" 40 158 15 55 70 110 20 60
  shows "the Update button" 280 148 15 50 30 60 55 95
  shows "the blue panel" 830 380 30 50 48 68 84 104
  shows "the faded gold line" 1100 380 190 235 145 190 50 100
  shows "the Play page's parchment card" 200 600 195 235 180 220 145 185
  shows "the backdrop below the cards" 1000 700 10 40 5 32 0 25
  if [[ $kind == art ]]; then
    shows "the art's first flag" 565 250 15 50 45 80 120 160
    shows "the selected tab's art" 1000 330 50 80 36 60 18 40
  else
    shows "the backdrop where the art's flags go" 565 250 15 45 10 35 5 25
    shows "the backdrop where the tab's art goes" 1000 330 15 45 10 35 5 25
    shows "the drawn icon in place of the art's" 517 243 200 255 190 245 160 225
  fi
  return "$ok"
}
