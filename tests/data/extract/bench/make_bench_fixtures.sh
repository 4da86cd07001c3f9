#!/usr/bin/env bash
# Rebuilds the larger documents that bench_extract times (a long text, a 60-slide deck, a
# 6000-row sheet) with LibreOffice in headless mode. The results are committed.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(
  cd "$work"
  python3 - <<'PY'
import random
random.seed(7)
words = ("index quarterly Zürich search document café extraction report naïve window meadow "
         "orchard lantern harbour velvet granite compass thimble saffron quiver").split()
def sentence(n):
    return " ".join(random.choice(words) for _ in range(n)).capitalize() + "."
ns = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
      'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
      'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
      'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"')
with open("long.fodt", "w") as f:
    f.write('<?xml version="1.0" encoding="UTF-8"?>\n<office:document %s office:version="1.3" '
            'office:mimetype="application/vnd.oasis.opendocument.text"><office:body>'
            '<office:text>\n' % ns)
    for i in range(1500):
        f.write("<text:p>%s</text:p>\n" % " ".join(sentence(12) for _ in range(4)))
    f.write("</office:text></office:body></office:document>\n")
with open("long.fodp", "w") as f:
    f.write('<?xml version="1.0" encoding="UTF-8"?>\n<office:document %s office:version="1.3" '
            'office:mimetype="application/vnd.oasis.opendocument.presentation"><office:body>'
            '<office:presentation>\n' % ns)
    for i in range(60):
        f.write('<draw:page draw:name="p%d"><draw:frame svg:x="1cm" svg:y="1cm" '
                'svg:width="24cm" svg:height="15cm"><draw:text-box>' % i)
        for k in range(8):
            f.write("<text:p>%s</text:p>" % sentence(10))
        f.write('</draw:text-box></draw:frame></draw:page>\n')
    f.write("</office:presentation></office:body></office:document>\n")
with open("long.csv", "w") as f:
    for i in range(6000):
        f.write(",".join(" ".join(random.choice(words) for _ in range(3)) for _ in range(6)) + "\n")
PY
  for t in odt docx pdf; do soffice --headless --convert-to $t long.fodt >/dev/null; done
  for t in odp pptx; do soffice --headless --convert-to $t long.fodp >/dev/null; done
  for t in ods xlsx; do soffice --headless --convert-to $t long.csv >/dev/null; done
)
for f in long.odt long.docx long.pdf long.odp long.pptx long.ods long.xlsx; do
  cp "$work/$f" .
done
