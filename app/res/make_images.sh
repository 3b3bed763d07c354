#!/bin/sh
# Draws the button and bar images the style sheets name (run once; the
# results are committed). Needs ImageMagick's convert and the DejaVu font.
set -e
cd "$(dirname "$0")"
font=DejaVu-Sans-Bold

# button NAME LABEL: the four states of a 132x32 command-bar button.
button() {
  for state in normal hover pressed disable; do
    case $state in
      normal)  bg='#2f6fa8'; fg='#ffffff'; edge='#1d4f7c' ;;
      hover)   bg='#4a8cc7'; fg='#ffffff'; edge='#2f6fa8' ;;
      pressed) bg='#1d4f7c'; fg='#dfe9f2'; edge='#13375a' ;;
      disable) bg='#b8c0c8'; fg='#eef1f4'; edge='#9aa3ac' ;;
    esac
    convert -size 132x32 xc:'#eaeff3' -fill "$bg" -stroke "$edge" -strokewidth 2 \
      -draw 'roundrectangle 1,1 130,30 6,6' -stroke none -fill "$fg" -font "$font" -pointsize 13 \
      -gravity center -annotate +0+0 "$2" -compress None -type Palette -colors 32 "BMP3:4_icon_$1_$state.bmp"
  done
}
button live "LIVE"
button record "RECORD"
button Config "CONFIG"
button stoprec "STOP REC"

# Small menu icons, 16x16.
convert -size 16x16 xc:'#ffffff' -fill '#c0392b' -draw 'rectangle 3,3 12,12' -compress None -type Palette "BMP3:isp_icon_Stop-Live.bmp"
convert -size 16x16 xc:'#ffffff' -fill '#c0392b' -draw 'circle 8,8 8,2' -compress None -type Palette "BMP3:isp_icon_Star.bmp"
convert -size 16x16 xc:'#ffffff' -fill '#34495e' -draw 'rectangle 4,4 11,11' -compress None -type Palette "BMP3:isp_icon_Stop.bmp"

# The playback and status bars: a soft vertical gradient.
convert -size 8x50 gradient:'#f4f6f8'-'#d5dce3' -compress None -type Palette -colors 32 "BMP3:bottombar_m.bmp"
