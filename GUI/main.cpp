// Start-up: the application object, then the program itself (GUI/startup.h).
#include <QApplication>

#include "GUI/startup.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    return runProgram(app);
}
