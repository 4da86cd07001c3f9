// QFileDialog behind the replaceable chooser functions.
#include "GUI/filechooser.h"

#include <QFileDialog>

namespace {

FileChooser nativeChoosers()
{
    FileChooser c;
    c.openFileName = [](QWidget* parent, const QString& caption, const QString& dir,
                        const QString& filter) {
        return QFileDialog::getOpenFileName(parent, caption, dir, filter);
    };
    c.saveFileName = [](QWidget* parent, const QString& caption, const QString& dir,
                        const QString& filter) {
        return QFileDialog::getSaveFileName(parent, caption, dir, filter);
    };
    c.existingDirectory = [](QWidget* parent, const QString& caption, const QString& dir) {
        return QFileDialog::getExistingDirectory(parent, caption, dir, QFileDialog::ShowDirsOnly);
    };
    return c;
}

}  // namespace

FileChooser& fileChooser()
{
    // The set is created once, on the first call. resetFileChooser swaps all three back at once,
    // which also undoes a test that replaced only one of them.
    static FileChooser choosers = nativeChoosers();
    return choosers;
}

void resetFileChooser()
{
    fileChooser() = nativeChoosers();
}
