#!/usr/bin/env bash
# Rebuilds the extraction fixtures from the sources in src/ (LibreOffice in headless mode and
# python3's zipfile). Only needed to change a fixture: the results are committed.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp src/* "$work/"
(
  cd "$work"
  soffice --headless --convert-to odt sample.fodt >/dev/null
  soffice --headless --convert-to docx sample.fodt >/dev/null
  soffice --headless --convert-to pdf twopage.fodt >/dev/null
  # The same pages as PDF/A-1b, which carries an output intent (an ICC profile).
  cp twopage.fodt twopage_pdfa.fodt
  soffice --headless --convert-to 'pdf:writer_pdf_Export:{"SelectPdfVersion":{"type":"long","value":"1"}}' twopage_pdfa.fodt >/dev/null
  soffice --headless --convert-to 'pdf:writer_pdf_Export:{"RestrictPermissions":{"type":"boolean","value":"true"},"PermissionPassword":{"type":"string","value":"ownerpw"},"EnableCopyingOfContent":{"type":"boolean","value":"false"}}' nocopy.fodt >/dev/null
  soffice --headless --convert-to pptx slides.fodp >/dev/null
  soffice --headless --convert-to odp slides.fodp >/dev/null
  soffice --headless --convert-to xlsx sheet.csv >/dev/null
  soffice --headless --convert-to ods sheet.csv >/dev/null
  soffice --headless --convert-to xlsx numbers.csv >/dev/null
)
for f in sample.odt sample.docx twopage.pdf twopage_pdfa.pdf nocopy.pdf slides.pptx \
         slides.odp sheet.xlsx sheet.ods numbers.xlsx; do
  cp "$work/$f" "$f"
done
python3 - <<'PY'
import zipfile

def rewrite(source, target, rename=None, add=None, drop=(), order=None, extra=None):
    src = zipfile.ZipFile(source)
    infos = src.infolist()
    if order:
        infos = sorted(infos, key=lambda i: order(i.filename))
    with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as out:
        for info in infos:
            if info.filename in drop:
                continue
            name = (rename or {}).get(info.filename, info.filename)
            kind = zipfile.ZIP_STORED if name == "mimetype" else zipfile.ZIP_DEFLATED
            out.writestr(zipfile.ZipInfo(name, info.date_time), src.read(info.filename), kind)
        for name, data in (add or {}).items():
            out.writestr(name, data)
        if extra:
            extra(out)

shared = ('<?xml version="1.0" encoding="UTF-8"?><sst xmlns="http://schemas.openxmlformats.org/'
          'spreadsheetml/2006/main" count="1" uniqueCount="1"><si><t>sharedonly</t></si></sst>')
# The main member's name differs from word/document.xml in letter case only.
rewrite("sample.docx", "docx_lettercase.docx", rename={"word/document.xml": "word/Document.xml"})
# A word-processing file that also holds a spreadsheet's shared strings.
rewrite("sample.docx", "docx_with_shared.docx", add={"xl/sharedStrings.xml": shared})
# Slide 2 stored before slide 1 in the zip directory.
rewrite("slides.pptx", "slides_reversed.pptx",
        order=lambda n: (0 if n == "ppt/slides/slide2.xml" else 1))
# An OpenDocument text without content.xml.
rewrite("sample.odt", "odt_no_content.odt", drop=("content.xml",))

# A zip member far above the byte limit (80 MiB of one letter, deflated to a few KiB).
def bomb(out):
    out.writestr("content.xml", b"<a>" + b"a" * (80 * 1024 * 1024) + b"</a>")
rewrite("sample.odt", "odt_huge_member.odt", drop=("content.xml",), extra=bomb)
PY
