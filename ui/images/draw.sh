#!/usr/bin/env bash
# Redraws the dialogs' pictures (ImageMagick). The PNG files are committed;
# run this only to change a picture. Key colour #EEF2FB is the dialogs'
# background and marks transparent pixels in the RGB pictures.
set -euo pipefail
cd "$(dirname "$0")"
K='#EEF2FB'
common=(-define png:bit-depth=8 -strip)

convert -size 20x20 xc:"$K" +antialias -fill black -draw "polygon 4,7 15,7 9.5,13" \
  -transparent "$K" -interlace PNG "${common[@]}" -define png:color-type=2 icodown.png

convert -size 21x21 xc:"$K" +antialias -fill black -draw "polygon 10,7 4,14 16,14" \
  -transparent "$K" -interlace PNG "${common[@]}" -define png:color-type=2 icoup.png

convert -size 29x25 xc:white +antialias -fill '#9a9a9a' -stroke '#5a5a5a' -draw "roundrectangle 1,5 27,20 2,2" \
  -stroke none -fill '#e4e4e4' \
  -draw "rectangle 4,8 6,10" -draw "rectangle 8,8 10,10" -draw "rectangle 12,8 14,10" \
  -draw "rectangle 16,8 18,10" -draw "rectangle 20,8 22,10" -draw "rectangle 24,8 25,10" \
  -draw "rectangle 5,12 7,14" -draw "rectangle 9,12 11,14" -draw "rectangle 13,12 15,14" \
  -draw "rectangle 17,12 19,14" -draw "rectangle 21,12 24,14" -draw "rectangle 7,16 21,18" \
  -colorspace Gray -transparent white -interlace PNG "${common[@]}" -define png:color-type=0 keyboard3.png

convert -size 48x48 xc:none -stroke '#7a7a7a' -strokewidth 2 -fill none -draw "circle 14,14 14,6" \
  -stroke '#8c8c94' -strokewidth 1 -fill '#c8c8d0' -draw "circle 22,20 22,13" \
  -draw "polygon 26,24 42,40 44,38 41,35 43,33 40,30 29,21" \
  -fill '#eef0f4' -stroke none -draw "circle 22,19 22,16" \
  -stroke '#a07818' -fill '#e8b830' -draw "circle 12,30 12,23" \
  -draw "polygon 12,36 10,38 10,46 13,47 13,44 15,44 15,42 13,42 13,40 15,40 15,38 13,36" \
  -fill '#fff0b0' -stroke none -draw "circle 12,29 12,27" \
  -interlace PNG -strip PNG8:key_manager.png

convert -size 30x30 xc:"$K" -stroke none -fill '#5070a8' -draw "circle 9,9 9,4" -draw "ellipse 9,21 7,6 180,360" \
  -fill '#3c5890' -draw "circle 19,8 19,3" -draw "ellipse 19,20 7,6 180,360" \
  -stroke '#906010' -strokewidth 1 -fill '#f0c030' -draw "circle 21,22 21,18" \
  -draw "rectangle 14,21 18,23" -draw "rectangle 14,23 15,26" -draw "rectangle 17,23 18,25" \
  -fill "$K" -stroke none -draw "point 21,22" \
  -transparent "$K" -interlace PNG "${common[@]}" -define png:color-type=2 logoff.png

convert -size 50x50 xc:none -fill '#a01010' -draw "circle 25,25 25,2" -fill '#e03a30' -draw "circle 25,25 25,4" \
  -stroke white -strokewidth 6 -draw "line 16,16 34,34" -draw "line 34,16 16,34" \
  -interlace none "${common[@]}" -define png:color-type=6 mac_error_small.png

convert -size 50x50 xc:none -fill '#1a4f9c' -draw "circle 25,25 25,2" -fill '#3a7fd8' -draw "circle 25,25 25,4" \
  -fill white -draw "circle 25,14 25,10" -draw "roundrectangle 21,20 29,39 2,2" \
  -interlace none "${common[@]}" -define png:color-type=6 mac_info_small.png

convert -size 50x50 xc:none -fill '#a87000' -draw "polygon 25,2 49,46 1,46" \
  -fill '#f0b020' -draw "polygon 25,7 45,44 5,44" \
  -fill '#202020' -draw "roundrectangle 22,17 28,33 2,2" -draw "circle 25,38 25,35" \
  -interlace none "${common[@]}" -define png:color-type=6 mac_warning_small.png
