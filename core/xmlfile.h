// Saving and loading the program's XML files (catalogue, settings, history, result lists)
// with a ".bakfile" copy of the previous contents, so that no interrupted save loses a file.
#pragma once

#include <string>

#include <tinyxml.h>

// The suffixes of the copy a save keeps of the previous contents, and of the temporary file
// it writes first.
extern const char kXmlBackupSuffix[];
extern const char kXmlTempSuffix[];

// Whether `name` is a file that saving and loading `fileName` leave beside it: its ".bakfile"
// copy, its temporary file, or a damaged copy set aside (".damaged", ".damaged2", ...).
bool isXmlSaveCompanion(const std::string& name, const std::string& fileName);

// Writes doc to fileName (UTF-8). The new text goes to a temporary file in the same directory,
// is flushed to disk and then renamed over the file, so a reader or a later run never sees a
// half-written file; while the save runs, fileName + ".bakfile" holds the previous contents.
// A ".bakfile" that was already there (left by a run that ended inside a save, or the good
// copy of a damaged file) stays during the save and is removed once the file is written. A
// file that the last load found damaged without a copy is first kept aside under a name of
// its own (fileName + ".damaged", then ".damaged2" and so on; none is ever overwritten).
// Returns false, leaving the file as it was, when the file cannot be written (read-only, not a
// regular file, directory not writable) or a write error occurs; never throws.
bool saveXmlWithBackup(const TiXmlDocument& doc, const char* fileName);

// Reads fileName into doc (doc's value becomes fileName). A missing or empty file is first
// restored from its ".bakfile" copy; a file that is damaged while a copy is present is read
// from the copy instead (both stay on disk until the next save). Damaged means: it does not
// parse, it has no root element, or its root element is not named rootName (when given).
// Returns false with TinyXML's error in doc when the file cannot be opened ("Failed to open
// file") or is damaged; never throws.
bool loadXmlWithBackup(TiXmlDocument& doc, const char* fileName, TiXmlEncoding encoding,
                       const char* rootName = nullptr);

// Tells the next save of fileName to keep the file as it now is aside first, as it keeps a
// file that did not parse (fileName + ".damaged", ...): for a caller that read the file but
// could not use all of it, so that the save does not lose what the user wrote.
void keepXmlFileBeforeNextSave(const char* fileName);

// Turns TinyXML's white-space condensing off (texts are read as written). Both functions above
// call it; code that parses XML text with TinyXML by other means calls it first.
void setUpXmlLibrary();

// Test seam for fault injection: the hook is called at each step of a save; when it returns
// true the save behaves as if that step had failed. Null (the default) disables it.
enum XmlSaveStep {
    XmlSaveBackupMade,     // the previous contents are in the ".bakfile" copy
    XmlSaveTempOpened,     // the temporary file is open and still empty
    XmlSaveTempWritten,    // the text is in the temporary file, not yet synced
    XmlSaveTempSynced,     // the temporary file is on disk, not yet renamed
    XmlSaveRenamed,        // the file holds the new contents; the copy is still there
    XmlSaveBackupRemoved   // the save is complete
};
typedef bool (*XmlSaveHook)(XmlSaveStep step);
void setXmlSaveHookForTesting(XmlSaveHook hook);
