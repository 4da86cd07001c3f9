// The index catalogue: "index.xml", the records of the named indexes, and creating, renaming
// and deleting their on-disk indexes. The update itself lives in indexupdate.cpp.
#include "core/indexmanager.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <iostream>
#include <set>

#include <boost/filesystem.hpp>
#include <tinyxml.h>

#include "core/fileutil.h"
#include "core/history.h"
#include "core/indexcheck.h"
#include "core/indexdirectory.h"
#include "core/platform.h"
#include "core/stdstr.h"
#include "core/wordanalyzer.h"
#include "core/xmlfile.h"

namespace fs = boost::filesystem;

const char* const kDefaultExcludeList =
    ".svn .git *.exp *.ilk *.res *.trg *.tlh *.idb *.pdb *.pch *.opt *.lib *.cab *.mov *.psp "
    "*.bmp *.chi *.chm *.com *.dll *.exe *.gif *.hlp *.ivi *.ivt *.ix *.msi *.nls *.obj *.ocx "
    "*.rmi *.sys *.tif *.tmp *.ttf *.vbx *.wav *.wpg DRVSPACE.* *.iso *.pdb *.mpeg *.mpg *.ram "
    "*.rm *.ai *.aif *.aiff *.bin *.hqx *.snd *.mpe *.wmv *.wma *.xfd *.db";

namespace {

// The terms of one field that the full-text library indexes.
const int32_t kMaxFieldTerms = 10000;

std::string catalogueFile()
{
    return getAppDir() + "index.xml";
}

void appendTextElement(TiXmlElement& parent, const char* name, const std::string& value)
{
    TiXmlElement* element = new TiXmlElement(name);
    element->LinkEndChild(new TiXmlText(value));
    parent.LinkEndChild(element);
}

// Where create, rename and delete note the index directory they are about to change, until
// "index.xml" agrees with it; the next start finishes or undoes what a killed run left.
std::string changeNoteFile()
{
    return getAppDir() + "index.xml.pending";
}

bool noteChange(const char* action, const std::string& location, const std::string& from,
                const std::string& to)
{
    TiXmlDocument note;
    note.LinkEndChild(new TiXmlDeclaration("1.0", "", ""));
    TiXmlElement* root = new TiXmlElement("pending_change");
    note.LinkEndChild(root);
    appendTextElement(*root, "action", action);
    appendTextElement(*root, "location", location);
    appendTextElement(*root, "from", from);
    appendTextElement(*root, "to", to);
    return saveXmlWithBackup(note, changeNoteFile().c_str());
}

void dropChangeNote()
{
    boost::system::error_code ec;
    fs::remove(changeNoteFile(), ec);
    fs::remove(changeNoteFile() + kXmlBackupSuffix, ec);
}

// A note the start does not act on is kept under this name for whoever wants to look at it,
// and nothing it names is touched.
void setChangeNoteAside()
{
    const std::string aside = changeNoteFile() + ".ignored";
    boost::system::error_code ec;
    fs::rename(changeNoteFile(), aside, ec);
    if (ec)
        fs::remove(changeNoteFile(), ec);
    fs::remove(changeNoteFile() + kXmlBackupSuffix, ec);
    std::cerr << "The note of an unfinished index change was not acted on; it is kept as "
              << aside << std::endl;
}

void removeIfRegularFile(const fs::path& file)
{
    boost::system::error_code ec;
    if (fs::is_regular_file(fs::symlink_status(file, ec)))
        fs::remove(file, ec);
}

// A result file of the history's own naming, with the save's suffix.
bool isHistorySaveLeftover(const std::string& name)
{
    const std::string tail = std::string(".xml") + kXmlTempSuffix;
    return name.size() > tail.size() &&
           name.compare(name.size() - tail.size(), tail.size(), tail) == 0 &&
           CHistory::isValidId(name.substr(0, name.size() - tail.size()));
}

// Removes the temporary files that saves of the program's own files left when a run ended
// inside them: those of the catalogue, its note, the settings and the history in the
// program's directory, and those of the history's result files. Nothing else is looked at:
// a file of that suffix elsewhere, or under another name, may be someone else's.
void removeLeftoverSaves()
{
    const std::string app = getAppDir();
    for (const char* file : {"index.xml", "index.xml.pending", "settings.xml", "history.xml"})
        removeIfRegularFile(app + file + kXmlTempSuffix);
    const fs::path history(app + "history");
    boost::system::error_code ec;
    if (!fs::is_directory(fs::symlink_status(history, ec)))
        return;
    fs::directory_iterator it(history, ec), end;
    for (; !ec && it != end; it.increment(ec))
        if (isHistorySaveLeftover(it->path().filename().string()))
            removeIfRegularFile(it->path());
}

CIndexManager::CatalogueHook gCatalogueHook = nullptr;

void reachStep(CIndexManager::CatalogueStep step)
{
    if (gCatalogueHook)
        gCatalogueHook(step);
}

std::string childText(const TiXmlElement* parent, const char* name)
{
    const TiXmlElement* child = parent->FirstChildElement(name);
    if (!child)
        return std::string();
    const char* text = child->GetText();
    return text ? std::string(text) : std::string();
}

// Strict signed decimal text to a 64-bit value; anything else, overflow included, gives 0.
int64_t parseCounter(const std::string& text)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i == text.size())
        return 0;
    uint64_t magnitude = 0;
    const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return 0;
        unsigned digit = unsigned(text[i] - '0');
        if (magnitude > (limit - digit) / 10)
            return 0;
        magnitude = magnitude * 10 + digit;
    }
    if (negative)
        return magnitude == uint64_t(INT64_MAX) + 1 ? INT64_MIN : -int64_t(magnitude);
    return int64_t(magnitude);
}

std::string counterText(int64_t value)
{
    return std::to_string(value);
}


// Whether a file in an index directory is the index's own: the full-text library's segment
// files "_<n>.<ext>" (also "_<n>_<gen>.del" and separate norms ".s<n>", ".f<n>"), the
// "segments_<gen>" files, "segments.gen" and the lock, and the record of their checksums.
// Anything else belongs to someone else.
bool isIndexFileName(const std::string& name)
{
    auto isBase36 = [](const std::string& s) {
        if (s.empty())
            return false;
        for (char c : s)
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')))
                return false;
        return true;
    };
    auto isDigits = [](const std::string& s) {
        if (s.empty())
            return false;
        for (char c : s)
            if (c < '0' || c > '9')
                return false;
        return true;
    };
    if (name == "segments.gen" || name == "write.lock" || IndexCheck::isRecordFileName(name))
        return true;
    if (name.compare(0, 9, "segments_") == 0)
        return isBase36(name.substr(9));
    if (name.size() < 3 || name[0] != '_')
        return false;
    const size_t dot = name.find('.');
    if (dot == std::string::npos || name.find('.', dot + 1) != std::string::npos)
        return false;
    std::string stem = name.substr(1, dot - 1);
    const std::string ext = name.substr(dot + 1);
    const size_t underscore = stem.find('_');
    if (underscore != std::string::npos) {
        if (!isBase36(stem.substr(underscore + 1)))
            return false;
        stem.erase(underscore);
    }
    if (!isBase36(stem))
        return false;
    static const char* const kExtensions[] = {"cfs", "cfx", "fnm", "fdt", "fdx", "frq", "prx",
                                              "tis", "tii", "nrm", "tvx", "tvd", "tvf", "del"};
    for (const char* known : kExtensions)
        if (ext == known)
            return true;
    return ext.size() > 1 && (ext[0] == 'f' || ext[0] == 's') && isDigits(ext.substr(1));
}

// The names in a directory; none when it is not there.
std::set<std::string> namesIn(const std::string& dir)
{
    std::set<std::string> names;
    boost::system::error_code ec;
    fs::directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec))
        names.insert(it->path().filename().string());
    return names;
}

// Removes the index's own files from an index directory but those named in `keep`, then the
// directory itself when `directoryToo` and nothing else is left in it; other files stay. False
// when one of those files could not be removed. A directory that is not there is no error.
bool removeOwnFiles(const std::string& path, const std::set<std::string>& keep, bool directoryToo)
{
    const fs::path dir(path);
    boost::system::error_code ec;
    const fs::file_status status = fs::symlink_status(dir, ec);
    if (!fs::exists(status))
        return true;
    if (!fs::is_directory(status))
        return true;   // not an index directory (a linked one is not followed): not ours
    fs::directory_iterator it(dir, ec), end;
    if (ec)
        return false;
    std::vector<fs::path> own;
    for (; it != end; it.increment(ec)) {
        if (ec)
            return false;
        const std::string name = it->path().filename().string();
        if (fs::is_regular_file(it->symlink_status(ec)) && isIndexFileName(name) &&
            keep.count(name) == 0)
            own.push_back(it->path());
    }
    bool allRemoved = true;
    for (const fs::path& file : own) {
        fs::remove(file, ec);
        if (ec)
            allRemoved = false;
    }
    if (directoryToo && allRemoved && fs::is_empty(dir, ec) && !ec)
        fs::remove(dir, ec);
    return allRemoved;
}

void addDirectorySize(const fs::path& dir, int64_t& files, int64_t& bytes)
{
    boost::system::error_code ec;
    fs::directory_iterator it(dir, ec), end;
    if (ec)
        return;
    for (; it != end; it.increment(ec)) {
        if (ec)
            return;
        const fs::path entry = it->path();
        fs::file_status linkStatus = fs::symlink_status(entry, ec);
        if (ec)
            continue;
        // Linked directories are not followed: a link to a parent would never end.
        if (fs::is_directory(linkStatus)) {
            addDirectorySize(entry, files, bytes);
            continue;
        }
        if (fs::is_symlink(linkStatus) && fs::is_directory(fs::status(entry, ec)))
            continue;
        const uintmax_t size = fs::file_size(entry, ec);
        if (ec)
            continue;
        files += 1;
        bytes += int64_t(size);
    }
}

} // namespace

CIndexManager::CIndexManager()
    : filesIndexed(0), bytesIndexed(0), stopState(StateRunning)
{
    removeLeftoverSaves();
    loadIndexList();
    finishNotedChange();
}

void CIndexManager::setCatalogueHookForTesting(CatalogueHook hook)
{
    gCatalogueHook = hook;
}

CIndexManager::~CIndexManager() {}

void CIndexManager::loadIndexList()
{
    TiXmlDocument doc;
    if (!loadXmlWithBackup(doc, catalogueFile().c_str(), TIXML_DEFAULT_ENCODING, "index_list"))
        return;
    const TiXmlElement* root = doc.FirstChildElement("index_list");
    if (!root)
        return;
    for (const TiXmlElement* index = root->FirstChildElement("index"); index;
         index = index->NextSiblingElement("index")) {
        IndexRecord record;
        std::string name;
        if (index->FirstChildElement("name"))
            name = childText(index, "name");
        if (index->FirstChildElement("location"))
            record.location = childText(index, "location");
        if (index->FirstChildElement("include"))
            record.include = childText(index, "include");
        if (index->FirstChildElement("exclude"))
            record.exclude = childText(index, "exclude");
        if (index->FirstChildElement("created"))
            record.created = childText(index, "created");
        if (index->FirstChildElement("updated"))
            record.updated = childText(index, "updated");
        if (index->FirstChildElement("index_size"))
            record.index_size = parseCounter(childText(index, "index_size"));
        if (index->FirstChildElement("data_indexed"))
            record.data_indexed = parseCounter(childText(index, "data_indexed"));
        if (index->FirstChildElement("file_indexed"))
            record.file_indexed = parseCounter(childText(index, "file_indexed"));
        for (const TiXmlElement* docList = index->FirstChildElement("doc_list"); docList;
             docList = docList->NextSiblingElement("doc_list"))
            record.sourceDirs.push_back(childText(docList, "dir"));
        indexTable[name] = record;
    }
}

bool CIndexManager::saveIndexListLocked()
{
    try {
        TiXmlDocument doc;
        doc.LinkEndChild(new TiXmlDeclaration("1.0", "", ""));
        TiXmlElement* root = new TiXmlElement("index_list");
        root->SetAttribute("Description", "index list");
        doc.LinkEndChild(root);
        for (const auto& entry : indexTable) {
            const IndexRecord& r = entry.second;
            TiXmlElement* index = new TiXmlElement("index");
            root->LinkEndChild(index);
            appendTextElement(*index, "name", entry.first);
            appendTextElement(*index, "location", r.location);
            appendTextElement(*index, "include", r.include);
            appendTextElement(*index, "exclude", r.exclude);
            appendTextElement(*index, "created", r.created);
            appendTextElement(*index, "updated", r.updated);
            appendTextElement(*index, "index_size", counterText(r.index_size));
            appendTextElement(*index, "data_indexed", counterText(r.data_indexed));
            appendTextElement(*index, "file_indexed", counterText(r.file_indexed));
            for (const std::string& dir : r.sourceDirs) {
                TiXmlElement* docList = new TiXmlElement("doc_list");
                appendTextElement(*docList, "dir", dir);
                index->LinkEndChild(docList);
            }
        }
        return saveXmlWithBackup(doc, catalogueFile().c_str());
    } catch (const std::exception&) {
        return false;
    }
}

bool CIndexManager::saveIndexList()
{
    std::lock_guard<std::mutex> lock(tableMutex);
    return saveIndexListLocked();
}

std::vector<std::string> CIndexManager::getIndexNames()
{
    std::lock_guard<std::mutex> lock(tableMutex);
    std::vector<std::string> names;
    names.reserve(indexTable.size());
    for (const auto& entry : indexTable)
        names.push_back(entry.first);
    return names;
}

IndexRecord CIndexManager::getIndexRecord(const std::string& name)
{
    std::lock_guard<std::mutex> lock(tableMutex);
    auto found = indexTable.find(name);
    return found == indexTable.end() ? IndexRecord() : found->second;
}

bool CIndexManager::setIndexRecord(const std::string& name, const IndexRecord& record)
{
    if (name.empty())
        return true;
    std::lock_guard<std::mutex> lock(tableMutex);
    indexTable[name] = record;
    return saveIndexListLocked();
}

CatalogueResult CIndexManager::recordUpdateResult(const std::string& name, int64_t indexSize,
                                                  int64_t dataIndexed, int64_t filesFound,
                                                  const std::string& updated)
{
    std::lock_guard<std::mutex> lock(tableMutex);
    auto found = indexTable.find(name);
    if (found == indexTable.end())
        return CatalogueNotFound;
    found->second.index_size = indexSize;
    found->second.data_indexed = dataIndexed;
    found->second.file_indexed = filesFound;
    if (!updated.empty())
        found->second.updated = updated;
    return saveIndexListLocked() ? CatalogueOk : CatalogueNotSaved;
}

std::string CIndexManager::getCurrentIndexName()
{
    std::lock_guard<std::mutex> lock(tableMutex);
    return currentIndexName;
}

void CIndexManager::setStopState(int state)
{
    stopState.store(state);
}

int CIndexManager::getStopState() const
{
    return stopState.load();
}

void CIndexManager::prepareUpdate()
{
    stopState.store(StateRunning);
    updatePrepared.store(true);
}

bool CIndexManager::isValidIndexName(const std::string& name)
{
    // A name that is not UTF-8 would be shown, stored and searched under another spelling
    // than the directory's own.
    std::wstring decoded;
    return !name.empty() && name != "." && name != ".." &&
           name.find('/') == std::string::npos && name.find('\0') == std::string::npos &&
           platform::decodeUtf8(name, decoded);
}

bool CIndexManager::createEmptyIndex(const std::string& dir, const Lucene::DirectoryPtr& given)
{
    try {
        const Lucene::DirectoryPtr directory = given ? given : openIndexDirectory(dir);
        const CheckedFSDirectoryPtr checked =
            boost::dynamic_pointer_cast<CheckedFSDirectory>(directory);
        Lucene::IndexWriterPtr writer = Lucene::newLucene<Lucene::IndexWriter>(
            directory,
            newWordAnalyzer(),
            true, kMaxFieldTerms);
        try {
            writer->optimize();
            IndexCheck commit(dir);
            writer->close();
            // A commit some of whose writes the disk refused is never taken for the index.
            if (checked && checked->failures().any())
                return false;
            commit.record(true);   // a new index holds no terms of an earlier analysis
        } catch (...) {
            try {
                writer->rollback();   // releases the directory's lock
            } catch (...) {
            }
            throw;
        }
    } catch (...) {
        return false;
    }
    return true;
}

bool CIndexManager::removeIndexFiles(const std::string& path)
{
    return removeOwnFiles(path, {}, true);
}

std::string CIndexManager::indexPath(const IndexRecord& record, const std::string& name)
{
    std::string location = record.location;
    normalizePath(location);
    if (location.empty() || location.back() != '/')
        location.push_back('/');
    return location + name;
}

bool CIndexManager::locationExists(const std::string& location)
{
    // normalizePath ends an existing directory, and only that, with a '/'.
    std::string normal = location;
    normalizePath(normal);
    return !normal.empty() && normal.back() == '/';
}

CatalogueResult CIndexManager::createIndex(const std::string& name, IndexRecord& record)
{
    if (!isValidIndexName(name))
        return CatalogueBadName;
    // The library would make the missing folders: an index is made only where the user's
    // location stands.
    if (!locationExists(record.location))
        return CatalogueFailed;
    {
        std::lock_guard<std::mutex> lock(tableMutex);
        currentIndexName = name;
    }

    // The full-text library's work is done outside the lock; create mode replaces any index
    // already in the directory by an empty one.
    // The note only tidies up after a killed run (an index that no record names is harmless),
    // so the index is made without it too.
    const std::string dir = indexPath(record, name);
    boost::system::error_code ec;
    const bool folderWasThere = fs::exists(fs::symlink_status(dir, ec));
    const std::set<std::string> before = namesIn(dir);
    noteChange("create", record.location, name, std::string());
    if (!createEmptyIndex(dir)) {
        // What it made goes, so that no cut index makes every later Create of the name fail;
        // what was there before it stays, and so does a folder it did not make.
        removeOwnFiles(dir, before, !folderWasThere);
        dropChangeNote();
        return CatalogueFailed;
    }
    reachStep(CatalogueIndexCreated);

    int64_t files = 0, bytes = 0;
    directorySize(utf8ToWide(dir), files, bytes);
    record.file_indexed = 0;   // the new index's document count
    record.index_size = bytes;
    record.data_indexed = 0;
    record.created = nowString();
    record.updated.clear();

    std::lock_guard<std::mutex> lock(tableMutex);
    indexTable[name] = record;
    const bool saved = saveIndexListLocked();
    if (saved)
        dropChangeNote();   // unsaved, the note lets the next start remove the unnamed index
    return saved ? CatalogueOk : CatalogueNotSaved;
}

CatalogueResult CIndexManager::renameIndex(const std::string& oldName, const std::string& newName)
{
    if (!isValidIndexName(oldName) || !isValidIndexName(newName))
        return CatalogueBadName;
    std::lock_guard<std::mutex> lock(tableMutex);
    auto found = indexTable.find(oldName);
    if (found == indexTable.end())
        return CatalogueNotFound;
    if (oldName == newName)
        return CatalogueOk;
    // The folder cannot be moved while its location is gone, and a record renamed without it
    // would no longer name it once the location is back.
    if (!locationExists(found->second.location))
        return CatalogueNoLocation;

    const IndexRecord moved = found->second;
    const std::string from = indexPath(moved, oldName);
    const std::string to = indexPath(moved, newName);

    // The directory moves before the catalogue names it; the note lets the next start finish
    // a rename whose run ended in between. Without the note nothing is moved.
    if (!noteChange("rename", moved.location, oldName, newName))
        return CatalogueSaveFailed;
    reachStep(CatalogueChangeNoted);

    // An index whose directory is gone is renamed in the catalogue only; its next update
    // makes the index again.
    boost::system::error_code ec;
    const bool hasDirectory = fs::exists(fs::symlink_status(from, ec));
    try {
        if (hasDirectory)
            renamePath(from, to);
    } catch (const std::exception&) {
        dropChangeNote();
        return CatalogueFailed;   // the directory stayed where it was: so does the catalogue
    }
    reachStep(CatalogueFolderMoved);

    auto replaced = indexTable.find(newName);
    const bool hadNewName = replaced != indexTable.end();
    const IndexRecord overwritten = hadNewName ? replaced->second : IndexRecord();
    indexTable.erase(found);
    indexTable[newName] = moved;
    if (!saveIndexListLocked()) {
        // "index.xml" still names the old directory: move it back.
        indexTable[oldName] = moved;
        if (hadNewName)
            indexTable[newName] = overwritten;
        else
            indexTable.erase(newName);
        try {
            if (hasDirectory)
                renamePath(to, from);
            dropChangeNote();
        } catch (const std::exception&) {
            // The note stays: the next start finds the directory under the new name.
        }
        return CatalogueSaveFailed;
    }
    dropChangeNote();
    return CatalogueOk;
}

bool CIndexManager::noteIsTrusted(const std::string& action, const std::string& location,
                                  const std::string& from, const std::string& to) const
{
    if (action != "create" && action != "delete" && action != "rename")
        return false;
    if (!isValidIndexName(from) || (action == "rename" && !isValidIndexName(to)))
        return false;
    // The folder must stand directly in an existing directory that holds an index the
    // catalogue names: anywhere else the note was not written by the catalogue.
    std::string noted = location;
    normalizePath(noted);
    if (noted.empty() || noted.back() != '/')
        return false;
    for (const auto& entry : indexTable) {
        std::string held = entry.second.location;
        normalizePath(held);
        if (held == noted)
            return true;
    }
    return false;
}

bool CIndexManager::isHeldIndexDirectory(const std::string& dir) const
{
    for (const auto& entry : indexTable)
        if (indexPath(entry.second, entry.first) == dir)
            return true;
    return false;
}

void CIndexManager::finishNotedChange()
{
    const std::string noteFile = changeNoteFile();
    boost::system::error_code ec;
    if (!fs::exists(fs::symlink_status(noteFile, ec)))
        return;
    TiXmlDocument note;
    if (!loadXmlWithBackup(note, noteFile.c_str(), TIXML_DEFAULT_ENCODING, "pending_change")) {
        setChangeNoteAside();
        return;
    }
    const TiXmlElement* root = note.FirstChildElement("pending_change");
    const std::string action = childText(root, "action");
    IndexRecord noted;
    noted.location = childText(root, "location");
    const std::string from = childText(root, "from");
    const std::string to = childText(root, "to");
    if (!noteIsTrusted(action, noted.location, from, to)) {
        setChangeNoteAside();
        return;
    }
    const std::string fromDir = indexPath(noted, from);
    auto found = indexTable.find(from);
    const bool named = found != indexTable.end() && indexPath(found->second, from) == fromDir;
    if (action == "create" || action == "delete") {
        // An index made but never entered, or let go of but not removed: its files go. The
        // directory of an index the catalogue names is never touched.
        if (!named && !isHeldIndexDirectory(fromDir))
            removeIndexFiles(fromDir);
    } else if (named) {
        // A rename whose run ended after the move and before the save: the catalogue follows.
        const std::string toDir = indexPath(noted, to);
        if (!fs::exists(fs::symlink_status(fromDir, ec)) && fs::is_directory(toDir, ec)) {
            const IndexRecord moved = found->second;
            indexTable.erase(found);
            indexTable[to] = moved;
            if (!saveIndexListLocked())
                return;   // tried again at the next start
        }
    }
    dropChangeNote();
}

CatalogueResult CIndexManager::deleteIndex(const std::string& name)
{
    std::lock_guard<std::mutex> lock(tableMutex);
    auto found = indexTable.find(name);
    if (name.empty() || found == indexTable.end())
        return CatalogueNotFound;

    // The catalogue lets go of the index before its files go: a run ended in between leaves
    // files that no record names, never a record without its directory.
    const IndexRecord removed = found->second;
    // A name that cannot be a directory's own (a damaged catalogue) touches no files, and
    // neither does an index whose location is gone.
    const bool ownsDirectory = isValidIndexName(name) && locationExists(removed.location);
    if (ownsDirectory)
        noteChange("delete", removed.location, name, std::string());   // tidying only, as in create
    indexTable.erase(found);
    if (!saveIndexListLocked()) {
        indexTable[name] = removed;
        dropChangeNote();
        return CatalogueSaveFailed;
    }
    reachStep(CatalogueRecordRemoved);

    if (ownsDirectory && !removeIndexFiles(indexPath(removed, name))) {
        // What is left of the index is still in its directory; its next update rebuilds it.
        indexTable[name] = removed;
        saveIndexListLocked();
        dropChangeNote();
        return CatalogueFailed;
    }
    dropChangeNote();
    return CatalogueOk;
}

void CIndexManager::directorySize(const std::wstring& path, int64_t& files, int64_t& bytes)
{
    try {
        addDirectorySize(fs::path(wideToAnsi(path)), files, bytes);
    } catch (const std::exception&) {
    }
}

bool CIndexManager::splitQuotedList(const std::string& text, std::vector<std::string>& tokens)
{
    enum { Between, Plain, Quoted, Escaped } state = Between;
    tokens.clear();
    std::string token;
    bool allClosed = true;
    // A quote that a line break or the end of the text leaves open ends its pattern there,
    // without the blanks and tabs at its two ends: a stray quote typed before a pattern, on
    // its line or on the line above, then still gives that pattern.
    auto endOpenQuote = [&] {
        const size_t first = token.find_first_not_of(" \t");
        token = first == std::string::npos
                    ? std::string()
                    : token.substr(first, token.find_last_not_of(" \t") - first + 1);
        tokens.push_back(token);
        allClosed = false;
        state = Between;
    };
    for (char c : text) {
        const bool lineBreak = c == '\r' || c == '\n';
        const bool blank = c == ' ' || c == '\t' || lineBreak;
        switch (state) {
        case Between:
            if (blank)
                break;
            token.clear();
            if (c == '"') {
                state = Quoted;
            } else {
                token += c;
                state = Plain;
            }
            break;
        case Plain:
            if (blank) {
                tokens.push_back(token);
                state = Between;
            } else {
                token += c;
            }
            break;
        case Quoted:
            if (lineBreak) {
                endOpenQuote();
            } else if (c == '"') {
                tokens.push_back(token);
                state = Between;
            } else if (c == '\\') {
                state = Escaped;
            } else {
                token += c;
            }
            break;
        case Escaped:
            // A backslash before a line break escapes nothing and is dropped.
            if (lineBreak) {
                endOpenQuote();
            } else {
                token += c;
                state = Quoted;
            }
            break;
        }
    }
    if (state == Plain)
        tokens.push_back(token);
    else if (state != Between)
        endOpenQuote();
    return allClosed;
}
