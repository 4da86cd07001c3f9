// Where a document's footnote and endnote references stand, and the numbering of list items
// and outline headings.
#pragma once

// Whether the automatic note reference at this file offset is a footnote (0), an endnote (1)
// or neither (2).
int classifyNoteReference(unsigned long offset);
