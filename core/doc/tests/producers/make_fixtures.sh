#!/bin/sh
# Builds the DOCX fixtures with real producers: LibreOffice converts the flat
# ODT, pandoc converts the Markdown. Usage: make_fixtures.sh SOURCE_DIR OUT_DIR
set -eu
src=$1
out=$2
rm -rf "$out"
mkdir -p "$out"
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
soffice --headless --norestore "-env:UserInstallation=file://$profile" \
  --convert-to "docx:MS Word 2007 XML" --outdir "$out" "$src/report.fodt" >/dev/null
(cd "$src" && pandoc --from markdown --to docx --output "$out/notes.docx" notes.md)
test -s "$out/report.docx"
test -s "$out/notes.docx"
