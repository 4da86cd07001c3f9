// The catalogue of named full-text indexes ("index.xml" in the program's directory): index
// records, creation, renaming and deletion of indexes, and the state of the running update.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <lucene++/LuceneHeaders.h>

#include "core/singleton.h"
#include "core/updateitem.h"

// The patterns an index leaves out unless its user changes them.
extern const char* const kDefaultExcludeList;

// One index of the catalogue; its name is the key it is stored under.
struct IndexRecord {
    std::string location;                // directory that holds the index directory
    std::vector<std::string> sourceDirs;   // directories to index, as the user entered them
    std::string include;                 // pattern list (splitQuotedList syntax)
    std::string exclude = kDefaultExcludeList;
    int64_t index_size = 0;              // bytes under the index directory
    int64_t data_indexed = 0;            // bytes of the included files the last update found
    int64_t file_indexed = 0;            // number of those files
    std::string created;                 // "YYYY-MM-DD hh:mm:ss"
    std::string updated;                 // empty until the first update
};

// The values of the stop state. The update reads it before every entry of its walk, and while
// it counts and purges at every directory and every few hundred entries.
enum StopState {
    StatePaused = 0,
    StateStopNow = 1,         // abandon what the walk added or replaced
    StateStopAfterSave = 2,   // commit what the walk added so far
    StateRunning = 3
};

// Outcome of the operations that change indexes on disk.
enum CatalogueResult {
    CatalogueOk = 0,
    CatalogueBadName,    // empty, ".", "..", holding '/' or a NUL byte, or not valid UTF-8:
                         // nothing changed
    CatalogueNotFound,   // no index of that name: nothing changed
    CatalogueFailed,     // the full-text library or the file system failed; see each operation
    CatalogueNotSaved,   // done, but "index.xml" could not be written
    CatalogueNoLocation, // the index's location is not an existing folder: nothing changed
    CatalogueSaveFailed  // "index.xml" could not be written, so the change was not made
};

class CIndexManager : public CSingletonBase<CIndexManager> {
public:
    // Loads getAppDir() + "index.xml"; a missing or damaged file gives an empty catalogue.
    // Tests construct their own instances; the program uses getInstance().
    CIndexManager();
    ~CIndexManager() override;

    // Every index name, in ascending byte order.
    std::vector<std::string> getIndexNames();
    // A copy of the record; a default record for a name not in the catalogue.
    IndexRecord getIndexRecord(const std::string& name);
    // Stores the record under the name and saves; an empty name does nothing. False when
    // "index.xml" could not be written (the record is then stored in memory only).
    bool setIndexRecord(const std::string& name, const IndexRecord& record);

    // Creates an empty index at indexPath(record, name), enters the record and fills in its
    // sizes, counts and times (the caller's record too). CatalogueBadName and CatalogueFailed
    // (the location is not an existing folder, or the index could not be created there) leave
    // the catalogue unchanged.
    CatalogueResult createIndex(const std::string& name, IndexRecord& record);
    // Moves the record and the index directory. A name not in the catalogue, or the same
    // name twice, changes nothing; so does an index whose location is gone
    // (CatalogueNoLocation). When the directory cannot be moved (CatalogueFailed) or
    // "index.xml" or the note of the change cannot be written (CatalogueSaveFailed), the
    // catalogue and the disk stay as they were.
    CatalogueResult renameIndex(const std::string& oldName, const std::string& newName);
    // Removes the record (saving "index.xml" first, so that the catalogue never names a
    // directory that is gone), then the index's own files, then its directory when nothing
    // else is left in it. Files that are not the index's own are never touched; an index whose
    // location is gone loses its record only. When "index.xml" cannot be written nothing is
    // removed and the index stays listed (CatalogueSaveFailed); when some of the index's files
    // cannot be removed the record is entered again (CatalogueFailed).
    CatalogueResult deleteIndex(const std::string& name);

    std::string getCurrentIndexName();

    // Takes no lock: the interface can always pause or stop a running update.
    void setStopState(int state);
    int getStopState() const;
    // Called by the creator of an update thread before it starts the thread: sets the stop
    // state to StateRunning, and the next updateIndex keeps the state as it finds it, so that a
    // pause or stop asked from now on is not lost. An update run without it sets StateRunning
    // itself when it begins.
    void prepareUpdate();

    // The whole update of one index on the calling thread.
    void updateIndex(const std::string& name, const ProgressCallback& progress);

    // Writes "index.xml" from the catalogue; false when the file could not be written.
    bool saveIndexList();

    // The folder of an index: its normalised location, a '/' unless the location ends with
    // one, and the name. It never depends on whether the location exists, so a location that
    // is gone never leads to another index's folder.
    static std::string indexPath(const IndexRecord& record, const std::string& name);
    // Whether the index's location is an existing folder. Nothing reads, writes or removes
    // the folder of an index whose location is gone (an unmounted disk).
    static bool locationExists(const std::string& location);

    // Adds the number and total size of the files under the directory to the counters.
    // Never throws: what cannot be listed or measured adds nothing.
    static void directorySize(const std::wstring& path, int64_t& files, int64_t& bytes);
    // Splits a pattern list at blanks, tabs and line breaks, with double-quote quoting; false
    // when a quote is left open. An open quote ends at the next line break or at the end of
    // the text, as if it were closed there, and its pattern loses its leading and trailing
    // blanks and tabs.
    static bool splitQuotedList(const std::string& text, std::vector<std::string>& tokens);

    // Whether a name can serve as an index directory's name (see CatalogueBadName).
    static bool isValidIndexName(const std::string& name);

    // Makes an empty index in the directory (create mode: an index already there is
    // replaced) and records its files; false when the full-text library cannot make it or a
    // write of it fails. It writes through `directory` when one is given (opened on `dir`).
    static bool createEmptyIndex(const std::string& dir,
                                 const Lucene::DirectoryPtr& directory = Lucene::DirectoryPtr());
    // Removes the index's own files (the full-text library's and the record of their
    // checksums) from an index directory, and the directory when nothing else is left in it;
    // other files stay. False when one of the index's files could not be removed. A
    // directory that is not there is no error.
    static bool removeIndexFiles(const std::string& dir);

    // The parts of an update, used by updateIndex. The count and the purge obey the stop
    // state at every directory and every few hundred entries: a pause waits there, a stop ends
    // them early. Each returns StateRunning when it ran to its end, else the stop
    // (StateStopNow or StateStopAfterSave) that ended it; what the purge removed before a stop
    // is committed all the same.
    int countFiles(const std::string& name, int64_t& files, int64_t& bytes);
    int purgeIndex(const std::string& name);
    // The purge through a directory the caller opened on the index.
    int purgeIndex(const std::string& name, const Lucene::DirectoryPtr& directory);
    void indexDirectory(const Lucene::IndexWriterPtr& writer, const Lucene::IndexSearcherPtr& searcher,
                        const std::wstring& directory, const std::vector<std::string>& include,
                        const std::vector<std::string>& exclude, const ProgressCallback& progress);
    static bool isIncluded(const std::string& name, const std::vector<std::string>& include,
                           const std::vector<std::string>& exclude);

    // Test seam for fault injection: called at the steps between a change of "index.xml"
    // and the matching change of an index directory. Null (the default) disables it.
    enum CatalogueStep {
        CatalogueIndexCreated,    // createIndex: the index exists, "index.xml" not yet saved
        CatalogueChangeNoted,     // renameIndex: the move is noted, nothing moved yet
        CatalogueFolderMoved,     // renameIndex: the directory is moved, "index.xml" not saved
        CatalogueRecordRemoved    // deleteIndex: "index.xml" saved without it, files still there
    };
    typedef void (*CatalogueHook)(CatalogueStep step);
    static void setCatalogueHookForTesting(CatalogueHook hook);

private:
    // Stores the results of an update into the record of an existing index and saves, under
    // the lock; an index deleted during the update is not entered again (CatalogueNotFound),
    // and CatalogueNotSaved says that "index.xml" could not be written. An empty `updated`
    // keeps the time the record holds.
    CatalogueResult recordUpdateResult(const std::string& name, int64_t indexSize,
                                       int64_t dataIndexed, int64_t filesFound,
                                       const std::string& updated);

    // Callers hold tableMutex.
    bool saveIndexListLocked();
    void loadIndexList();
    // Create, rename and delete note in "index.xml.pending" the index directory they change
    // before they change it, and drop the note once "index.xml" agrees. At start-up a note
    // left by a killed run is finished: an index made or let go of that the catalogue does
    // not name is removed, a moved directory is entered under its new name. That is done only
    // when the note names a folder directly inside the location of an index the catalogue
    // holds, under a name the catalogue accepts; any other note is set aside and touches
    // nothing.
    void finishNotedChange();
    bool noteIsTrusted(const std::string& action, const std::string& location,
                       const std::string& from, const std::string& to) const;
    // Whether the directory is that of an index the catalogue names.
    bool isHeldIndexDirectory(const std::string& dir) const;

    int64_t filesIndexed;
    int64_t bytesIndexed;
    std::map<std::string, IndexRecord> indexTable;
    std::string currentIndexName;
    std::atomic<int> stopState;
    std::atomic<bool> updatePrepared{false};   // set by prepareUpdate, taken by updateIndex

    // One short catalogue operation at a time; never held across an update's walk.
    std::mutex tableMutex;
};
