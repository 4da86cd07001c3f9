// Backup-protected saving and loading of the program's XML files over TinyXML.
#include "core/xmlfile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <set>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem.hpp>

namespace fs = boost::filesystem;

const char kXmlBackupSuffix[] = ".bakfile";
const char kXmlTempSuffix[] = ".tmpsave";

namespace {

// A damaged file without a backup is kept under this name (plus a number after the first).
const char kDamagedSuffix[] = ".damaged";

} // namespace

bool isXmlSaveCompanion(const std::string& name, const std::string& fileName)
{
    if (name.size() <= fileName.size() || name.compare(0, fileName.size(), fileName) != 0)
        return false;
    const std::string suffix = name.substr(fileName.size());
    if (suffix == kXmlBackupSuffix || suffix == kXmlTempSuffix)
        return true;
    const std::string damaged = kDamagedSuffix;
    if (suffix.compare(0, damaged.size(), damaged) != 0)
        return false;
    for (size_t i = damaged.size(); i < suffix.size(); ++i)
        if (suffix[i] < '0' || suffix[i] > '9')
            return false;
    return true;
}

namespace {

// TinyXML parses nested elements by recursion; a hostile file of deeply nested tags would
// exhaust the stack. The program's own files nest four levels deep.
const int kMaxXmlDepth = 256;

XmlSaveHook gSaveHook = nullptr;

// Files whose last load found them damaged with no backup to fall back on: the next save
// keeps them aside before it writes a fresh file.
std::mutex gDamagedMutex;
std::set<std::string> gDamagedFiles;

void noteDamaged(const std::string& file, bool damaged)
{
    std::lock_guard<std::mutex> lock(gDamagedMutex);
    if (damaged)
        gDamagedFiles.insert(file);
    else
        gDamagedFiles.erase(file);
}

bool isNotedDamaged(const std::string& file)
{
    std::lock_guard<std::mutex> lock(gDamagedMutex);
    return gDamagedFiles.count(file) != 0;
}

// Copies a damaged file to the first free name of file + ".damaged", ".damaged2", ...
void keepAside(const std::string& file)
{
    boost::system::error_code ec;
    if (!fs::is_regular_file(fs::status(file, ec)) || fs::file_size(file, ec) == 0)
        return;   // nothing the user had
    for (int n = 1; n < 1000; ++n) {
        const std::string aside = file + kDamagedSuffix + (n == 1 ? std::string() : std::to_string(n));
        if (fs::exists(fs::symlink_status(aside, ec)))
            continue;
        fs::copy_file(file, aside, fs::copy_options::none, ec);
        if (!ec)
            std::cerr << "The damaged file " << file << " is kept as " << aside << std::endl;
        return;
    }
}

std::once_flag gXmlSetUp;
// Set before any file is read, also when a caller parses text before its first load.
const bool gXmlSetUpAtStart = (setUpXmlLibrary(), true);

bool stepFails(XmlSaveStep step)
{
    return gSaveHook && gSaveHook(step);
}

bool startsWith(const std::string& text, size_t at, const char* prefix)
{
    return text.compare(at, std::char_traits<char>::length(prefix), prefix) == 0;
}

size_t skipPast(const std::string& text, size_t from, const char* end)
{
    size_t found = text.find(end, from);
    return found == std::string::npos ? text.size() : found + std::char_traits<char>::length(end);
}

// Whether TinyXML would nest no deeper than kMaxXmlDepth on this text. The scan follows
// TinyXML's own tokens (comments, CDATA, declarations and other "<!" or "<?" nodes end where
// TinyXML ends them; quoted attribute values may hold '>'), and never counts less nesting than
// TinyXML would build.
bool nestingWithinLimit(const std::string& text)
{
    int depth = 0;
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        if (text[i] != '<') {
            ++i;
            continue;
        }
        if (startsWith(text, i, "<!--")) {
            i = skipPast(text, i + 4, "-->");
        } else if (startsWith(text, i, "<![CDATA[")) {
            i = skipPast(text, i + 9, "]]>");
        } else if (i + 1 < n && text[i + 1] == '/') {
            if (depth > 0)
                --depth;
            i = skipPast(text, i + 2, ">");
        } else if (i + 1 < n && (isalpha(static_cast<unsigned char>(text[i + 1])) || text[i + 1] == '_'
                                 || static_cast<unsigned char>(text[i + 1]) >= 0x80)) {
            if (++depth > kMaxXmlDepth)
                return false;
            // Find the end of the start tag; "/>" closes the element at once.
            size_t j = i + 1;
            char previous = 0;
            while (j < n && text[j] != '>') {
                if (text[j] == '"' || text[j] == '\'') {
                    size_t close = text.find(text[j], j + 1);
                    j = close == std::string::npos ? n : close + 1;
                    previous = 0;
                    continue;
                }
                previous = text[j];
                ++j;
            }
            if (j < n && previous == '/')
                --depth;
            i = j < n ? j + 1 : n;
        } else {
            i = skipPast(text, i + 1, ">");
        }
    }
    return true;
}

void setOpeningError(TiXmlDocument& doc)
{
    doc.Clear();
    doc.ClearError();
    doc.SetError(TiXmlBase::TIXML_ERROR_OPENING_FILE, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
}

// Reads and parses one file. Only regular files are read: a FIFO or device named like the
// file would block or never end.
bool readXmlFile(TiXmlDocument& doc, const std::string& path, TiXmlEncoding encoding,
                 const char* rootName, bool& opened)
{
    opened = false;
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        setOpeningError(doc);
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        setOpeningError(doc);
        return false;
    }
    FILE* file = ::fdopen(fd, "rb");
    if (!file) {
        ::close(fd);
        setOpeningError(doc);
        return false;
    }
    opened = true;
    std::string text;
    char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        text.append(chunk, got);
    bool readFailed = std::ferror(file) != 0;
    if (readFailed || !nestingWithinLimit(text)) {
        std::fclose(file);
        doc.Clear();
        doc.ClearError();
        doc.SetError(readFailed ? TiXmlBase::TIXML_ERROR_OPENING_FILE : TiXmlBase::TIXML_ERROR_PARSING_ELEMENT, nullptr,
                     nullptr, TIXML_ENCODING_UNKNOWN);
        return false;
    }
    doc.ClearError();
    bool ok = doc.LoadFile(file, encoding);   // reads from the start; CR LF and CR become LF
    std::fclose(file);
    if (!ok || doc.Error())
        return false;
    // TinyXML accepts a lone "<" or a declaration alone: a file of ours always has its root.
    const TiXmlElement* root = doc.RootElement();
    if (!root || (rootName && !doc.FirstChildElement(rootName))) {
        doc.Clear();
        doc.SetError(root ? TiXmlBase::TIXML_ERROR_PARSING_ELEMENT : TiXmlBase::TIXML_ERROR_DOCUMENT_EMPTY,
                     nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
        return false;
    }
    return true;
}

void syncDirectoryOf(const std::string& path)
{
    fs::path dir = fs::path(path).parent_path();
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Writes the document into a fresh temporary file beside target and renames it over target.
// target keeps its old contents unless the whole new text reached the disk.
bool writeReplacing(const TiXmlDocument& doc, const std::string& target)
{
    struct stat old;
    bool existed = ::stat(target.c_str(), &old) == 0;
    if (existed) {
        // Only a regular file that we may write is replaced: a read-only file stays as it is.
        if (!S_ISREG(old.st_mode))
            return false;
        int probe = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (probe < 0)
            return false;
        ::close(probe);
    }

    const std::string temp = target + kXmlTempSuffix;
    ::unlink(temp.c_str());   // a leftover of an interrupted save
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    if (existed)
        ::fchmod(fd, old.st_mode & 07777);
    FILE* file = ::fdopen(fd, "w");
    if (!file) {
        ::close(fd);
        ::unlink(temp.c_str());
        return false;
    }
    bool ok = !stepFails(XmlSaveTempOpened);
    ok = ok && doc.SaveFile(file);
    ok = ok && !stepFails(XmlSaveTempWritten);
    ok = ok && std::fflush(file) == 0 && ::fsync(fd) == 0;
    ok = ok && !stepFails(XmlSaveTempSynced);
    ok = (std::fclose(file) == 0) && ok;
    ok = ok && std::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    syncDirectoryOf(target);
    return !stepFails(XmlSaveRenamed);
}

// The file to replace: the target of a symbolic link, so that a linked file stays linked.
std::string replacementTarget(const std::string& file)
{
    boost::system::error_code ec;
    if (fs::is_symlink(fs::symlink_status(file, ec))) {
        fs::path resolved = fs::canonical(file, ec);
        if (!ec)
            return resolved.string();
    }
    return file;
}

} // namespace

void setUpXmlLibrary()
{
    std::call_once(gXmlSetUp, [] { TiXmlBase::SetCondenseWhiteSpace(false); });
}

void keepXmlFileBeforeNextSave(const char* fileName)
{
    if (fileName && *fileName)
        noteDamaged(fileName, true);
}

void setXmlSaveHookForTesting(XmlSaveHook hook)
{
    gSaveHook = hook;
}

bool saveXmlWithBackup(const TiXmlDocument& doc, const char* fileName)
{
    setUpXmlLibrary();
    if (!fileName || !*fileName)
        return false;
    try {
        // On Linux the file-name encoding is UTF-8: the name is used as given.
        const std::string file = fileName;
        const std::string backup = file + kXmlBackupSuffix;
        const std::string target = replacementTarget(file);

        bool protectedSave = true;
        bool olderBackup = false;
        try {
            fs::file_status st = fs::status(file);
            if (fs::exists(st) && !fs::is_regular_file(st)) {
                // A directory, FIFO or device is never copied (reading a FIFO blocks) and
                // never replaced.
                protectedSave = false;
            } else if (fs::exists(st)) {
                if (isNotedDamaged(file))
                    keepAside(file);
                // A copy already there is never overwritten: it may be the good copy of a
                // damaged file. It goes once the new file is written.
                olderBackup = fs::exists(fs::symlink_status(backup));
                if (!olderBackup)
                    fs::copy_file(file, backup, fs::copy_options::none);
                if (stepFails(XmlSaveBackupMade))
                    return false;
            }
        } catch (const std::exception&) {
            protectedSave = false;
        }

        bool written = writeReplacing(doc, target);
        if (written)
            noteDamaged(file, false);
        if (!written && protectedSave && olderBackup)
            return false;   // the older copy stays as it was
        if (!written && protectedSave) {
            // When the file could not be replaced its contents are unchanged; the copy made
            // for this save stays only when the file itself could not be opened for writing.
            struct stat st;
            bool writable = ::stat(target.c_str(), &st) != 0 || ::access(target.c_str(), W_OK) == 0;
            if (!writable)
                return false;
        }
        if (protectedSave) {
            boost::system::error_code ec;
            fs::remove(backup, ec);
            if (!ec && stepFails(XmlSaveBackupRemoved))
                return false;
        }
        return written;
    } catch (const std::exception&) {
        return false;
    }
}

bool loadXmlWithBackup(TiXmlDocument& doc, const char* fileName, TiXmlEncoding encoding,
                       const char* rootName)
{
    setUpXmlLibrary();
    doc.SetValue(fileName ? fileName : "");
    if (!fileName || !*fileName) {
        setOpeningError(doc);
        return false;
    }
    const std::string file = fileName;
    const std::string backup = file + kXmlBackupSuffix;
    try {
        // A missing or empty file is what a save cut off before any text leaves behind.
        fs::file_status st = fs::status(file);
        bool restore = !fs::exists(st) || (fs::is_regular_file(st) && fs::file_size(file) == 0);
        if (restore && fs::exists(fs::symlink_status(backup)))
            fs::rename(backup, file);   // replaces the empty file and removes the copy in one step
    } catch (const std::exception&) {
        // Read the file as it stands.
    }

    bool opened = false;
    if (readXmlFile(doc, file, encoding, rootName, opened)) {
        noteDamaged(file, false);
        return true;
    }
    if (!opened)
        return false;

    // A file that does not parse while the copy of its previous contents is there: a save
    // was cut off while writing. The copy holds the last good contents. Neither file is
    // changed here; the next save writes a whole new file.
    try {
        boost::system::error_code ec;
        TiXmlDocument fromBackup(fileName);
        bool backupOpened = false;
        if (!fs::is_regular_file(fs::status(backup, ec)) ||
            !readXmlFile(fromBackup, backup, encoding, rootName, backupOpened)) {
            noteDamaged(file, true);
            return false;
        }
        doc = fromBackup;
        doc.SetValue(fileName);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}
