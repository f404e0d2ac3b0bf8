#!/bin/sh
# Draws the application icon: a page with lines of text and a "T" badge.
# Usage: icon.sh OUTPUT.png (needs ImageMagick's convert).
set -eu
convert -size 256x256 xc:none \
  -fill '#2457c5' -draw 'roundrectangle 8,8 247,247 48,48' \
  -fill white -draw 'roundrectangle 64,52 170,204 10,10' \
  -fill '#2457c5' -draw 'rectangle 84,82 150,92' -draw 'rectangle 84,108 150,118' \
  -draw 'rectangle 84,134 130,144' \
  -fill '#ffb020' -draw 'roundrectangle 118,120 204,206 14,14' \
  -fill white -draw 'polygon 140,140 182,140 182,150 166,150 166,186 156,186 156,150 140,150' \
  "PNG32:$1"
