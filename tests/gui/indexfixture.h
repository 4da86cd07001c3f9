// Real indexes for the interface tests: documents written into a source tree of their own and
// indexed by the core's own update; and a watcher that answers every modal box that shows.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <QObject>

#include "tests/gui/harness.h"

class MainWindow;

// Source trees and index storage in temporary directories; the indexes are entered into the
// catalogue of the current GuiAppDir.
class IndexFixture {
public:
    // Writes the files (relative name -> bytes) under a source directory of the index's own,
    // creates the index and runs a full update. Returns the source directory.
    std::string makeIndex(const std::string& name,
                          const std::map<std::string, std::string>& files);
    // The index's directory on disk.
    std::string indexDir(const std::string& name) const { return store.path() + name; }
    // The path a file of makeIndex got.
    std::string sourcePath(const std::string& index, const std::string& file) const
    {
        return sources.path() + index + "/" + file;
    }

    TempDir sources;
    TempDir store;
};

// The cell texts of the main window's result table, row by row (UTF-8).
std::vector<std::vector<std::string>> tableTexts(const MainWindow& window);

// Writes "settings.xml" with the given "Max_File" text and reloads the options.
void setMaxFile(const std::string& text);
