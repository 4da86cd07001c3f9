// The search history: past searches, newest first, in "history.xml" in the program's
// directory, each with its result list "history/<id>.xml".
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "core/singleton.h"

struct HistoryRecord {
    std::string search;   // the query text (UTF-8)
    std::string files;    // number of result rows, as decimal text
    std::string date;     // "YYYY-MM-DD hh:mm:ss"
    std::string id;       // "ID" and the entry's number, given by addEntry
};

class CHistory : public CSingletonBase<CHistory> {
public:
    // Reads getAppDir() + "history.xml"; a missing or damaged file gives an empty history.
    // Tests construct their own instances; the program uses getInstance().
    CHistory();
    ~CHistory() override;

    // Gives the record the next identifier (also in the caller's record), stores a copy as
    // the newest entry and saves.
    void addEntry(HistoryRecord& record);
    // Removes the entry (0 = newest) and saves (isSaved says whether the file was written);
    // its result file is deleted once a save has written the history without it. False, with
    // nothing changed, for a row that does not exist.
    bool removeEntry(int row);
    // Removes every entry with one save, then deletes their result files as removeEntry does;
    // an empty history writes nothing.
    void removeAll();
    // A copy of the entries, newest first.
    std::deque<HistoryRecord> getEntries() const;
    // Whether the last save wrote "history.xml" (true before the first). After a save that
    // failed, the file holds an older history until a later save succeeds.
    bool isSaved() const;

    // Whether an identifier may name a result file: "ID" followed by decimal digits. Entries
    // with any other identifier (a damaged file) are listed, but no file is read or deleted.
    static bool isValidId(const std::string& id);
    // getAppDir() + "history/" + id + ".xml", or "" when the identifier is not valid.
    static std::string resultFilePath(const std::string& id);

private:
    void saveHistory();
    // Deletes the result files of removed entries that no entry names any more; a file that
    // cannot be deleted stays.
    void deleteUnlistedResults();

    std::deque<HistoryRecord> historyEntries;
    bool saved = true;
    // Identifiers of removed entries whose result files are still on disk. They go only after
    // a save has put a history without their entries on disk, so that neither a crash in
    // between nor a save that failed leaves history.xml naming files that are gone.
    std::vector<std::string> unlistedIds;

public:
    // Number of the last identifier given out; the search names the result file after it.
    int currentID;
};
