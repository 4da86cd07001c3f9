#!/usr/bin/env python3
# Word writes a check box form field as begin mark, instructions and end mark, without a
# separator; LibreOffice writes a separator before the end mark. This turns that separator of
# every FORMCHECKBOX field in the text of the named Word 97 files into a blank inside the
# instructions, in place, so that no offset of the file moves.
import sys

SEPARATED = '\x13 FORMCHECKBOX \x01\x14\x15'.encode('utf-16-le')
WITHOUT = '\x13 FORMCHECKBOX \x01 \x15'.encode('utf-16-le')

for path in sys.argv[1:]:
    with open(path, 'rb') as f:
        data = f.read()
    count = data.count(SEPARATED)
    if count == 0:
        sys.exit(path + ': no check box field with a separator')
    with open(path, 'wb') as f:
        f.write(data.replace(SEPARATED, WITHOUT))
    print(path + ': %d check box fields without separator' % count)
