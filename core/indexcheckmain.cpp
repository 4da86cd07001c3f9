// quillorn-indexcheck FOLDER: the full-text library's own check of the index in FOLDER. The
// program's index check runs it in a process of its own, since damage can crash or hang the
// library, and reads its answer from standard output: "clean\n<segments file>" or
// "damaged\n<what>".
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/indexcheck.h"
#include "core/platform.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s INDEX-FOLDER\n",
                     argc > 0 ? argv[0] : IndexCheck::kHelperProgram);
        return 2;
    }
    platform::keepFreedMemoryForReuse();   // the check reads document after document
    const std::string answer = IndexCheck::runLibraryCheck(argv[1]);
    const bool written = std::fwrite(answer.data(), 1, answer.size(), stdout) == answer.size() &&
                         std::fflush(stdout) == 0;
    // With the answer out nothing is left to do: the process ends without the clean-up at
    // exit, which would only let go of what the library holds (and, in a sanitized build,
    // report the caches it never frees).
    std::_Exit(written ? 0 : 1);
}
