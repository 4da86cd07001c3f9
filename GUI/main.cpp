// Start-up: the standard streams made safe, the application object, then the program itself
// (GUI/startup.h).
#include <QApplication>

#include "GUI/startup.h"
#include "core/platform.h"

// Runs before the program's static initialisers, which already read its data files: a
// descriptor 0-2 that whoever started the program left closed is /dev/null before any file
// can take it.
__attribute__((constructor(101))) static void protectStreamsFirst()
{
    platform::protectStandardStreams();
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    useCNumbers();
    return runProgram(app);
}
