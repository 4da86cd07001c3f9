#!/usr/bin/env bash
# Rebuilds the Word 97 fixtures in this directory from the flat OpenDocument sources in src/
# with LibreOffice in headless mode. Only needed when a source changes: the .doc files are
# committed, and the tests need no LibreOffice.
set -euo pipefail
cd "$(dirname "$0")"
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
for source in src/*.fodt; do
  soffice --headless --norestore "-env:UserInstallation=file://$profile" \
    --convert-to 'doc:MS Word 97' --outdir . "$source"
done
# The check boxes of formfields.doc take the form Word gives them: no separator.
./drop_checkbox_separators.py formfields.doc
