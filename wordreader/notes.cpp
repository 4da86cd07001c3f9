// Footnote and endnote references, list numbering and outline numbers.
#include "wordreader/notes.h"

int classifyNoteReference(unsigned long /*offset*/)
{
    // No reference lists are read yet: every reference is unmatched.
    return 2;
}
