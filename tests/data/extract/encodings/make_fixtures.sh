#!/usr/bin/env bash
# Rebuilds the plain-text fixtures in other encodings from the UTF-8 texts beside this script
# (iconv and printf). Each *.txt here is also the text its encoded copies must give.
set -euo pipefail
cd "$(dirname "$0")"
iconv -f UTF-8 -t WINDOWS-1251 russian.txt > russian.cp1251
iconv -f UTF-8 -t KOI8-R russian.txt > russian.koi8r
iconv -f UTF-8 -t ISO-8859-1 french.txt > french.latin1
iconv -f UTF-8 -t WINDOWS-1252 western.txt > western.cp1252
# UTF-8 with a byte-order mark.
{ printf '\xEF\xBB\xBF'; cat german_bom.txt; } > german_bom.utf8
# UTF-8 with one stray byte: the "é" of "café" in Latin-1.
sed 's/café/caf\xE9/' greek_stray.txt > greek_stray.utf8
# UTF-32 after its byte-order mark, in both byte orders.
{ printf '\xFF\xFE\x00\x00'; iconv -f UTF-8 -t UTF-32LE russian.txt; } > russian.utf32le
{ printf '\x00\x00\xFE\xFF'; iconv -f UTF-8 -t UTF-32BE russian.txt; } > russian.utf32be
