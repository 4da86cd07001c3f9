// The program's file and directory choosers, behind one replaceable set of functions so that
// a test can answer them without a native dialog.
#pragma once

#include <functional>

#include <QString>

class QWidget;

struct FileChooser {
    // (parent, caption, start directory, filter) -> chosen path, empty when cancelled.
    std::function<QString(QWidget*, const QString&, const QString&, const QString&)> openFileName;
    std::function<QString(QWidget*, const QString&, const QString&, const QString&)> saveFileName;
    // (parent, caption, start directory) -> chosen directory, empty when cancelled.
    std::function<QString(QWidget*, const QString&, const QString&)> existingDirectory;
};

// The choosers in use: QFileDialog's static functions unless a test replaced them.
FileChooser& fileChooser();
// Puts QFileDialog's static functions back.
void resetFileChooser();
