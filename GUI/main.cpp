// Start-up: the application object and the main window, then Qt's event loop.
#include <QApplication>

#include "GUI/mainwindow.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    int code = 0;
    {
        MainWindow window;
        window.show();
        code = app.exec();
    }
    return code;
}
