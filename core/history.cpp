// The search history: reading and writing "history.xml" and numbering the entries.
#include "core/history.h"

#include <climits>
#include <exception>
#include <set>

#include <tinyxml.h>

#include "core/fileutil.h"
#include "core/stdstr.h"
#include "core/xmlfile.h"

namespace {

std::string historyFile()
{
    return getAppDir() + "history.xml";
}

std::string childText(const TiXmlElement* parent, const char* name)
{
    const TiXmlElement* child = parent->FirstChildElement(name);
    const char* text = child ? child->GetText() : nullptr;
    return text ? std::string(text) : std::string();
}

void appendTextElement(TiXmlElement& parent, const char* name, const std::string& value)
{
    TiXmlElement* element = new TiXmlElement(name);
    element->LinkEndChild(new TiXmlText(value));
    parent.LinkEndChild(element);
}

// The number of a valid identifier, when it fits in an int.
bool idNumber(const std::string& id, int& number)
{
    if (!CHistory::isValidId(id))
        return false;
    long long value = 0;
    for (size_t i = 2; i < id.size(); ++i) {
        value = value * 10 + (id[i] - '0');
        if (value > INT_MAX)
            return false;
    }
    number = int(value);
    return true;
}

} // namespace

CHistory::CHistory() : currentID(0)
{
    TiXmlDocument doc;
    if (!loadXmlWithBackup(doc, historyFile().c_str(), TIXML_DEFAULT_ENCODING, "search_history"))
        return;
    const TiXmlElement* root = doc.FirstChildElement("search_history");
    if (!root)
        return;
    if (root->FirstChildElement("currentID"))
        currentID = stringToInt(childText(root, "currentID"), 0);
    if (currentID < 0)
        currentID = 0;   // a damaged counter: "ID-3" would name no valid result file
    for (const TiXmlElement* entry = root->FirstChildElement("history"); entry;
         entry = entry->NextSiblingElement("history")) {
        HistoryRecord record;
        record.search = childText(entry, "search");
        record.files = childText(entry, "files");
        record.date = childText(entry, "date");
        record.id = childText(entry, "id");
        historyEntries.push_back(record);
        // A damaged counter below an identifier in use would hand that identifier out again
        // and overwrite the old entry's result file.
        int number = 0;
        if (idNumber(record.id, number) && number > currentID)
            currentID = number;
    }
}

CHistory::~CHistory() {}

bool CHistory::isValidId(const std::string& id)
{
    if (id.size() < 3 || id.compare(0, 2, "ID") != 0)
        return false;
    for (size_t i = 2; i < id.size(); ++i)
        if (id[i] < '0' || id[i] > '9')
            return false;
    return true;
}

std::string CHistory::resultFilePath(const std::string& id)
{
    if (!isValidId(id))
        return std::string();
    CStdString path;
    path.format("%shistory/%s.xml", getAppDir().c_str(), id.c_str());
    return path;
}

void CHistory::addEntry(HistoryRecord& record)
{
    if (currentID < INT_MAX) {
        ++currentID;
    } else {
        // The counter cannot go higher: take the lowest number no entry uses.
        std::set<int> used;
        for (const HistoryRecord& entry : historyEntries) {
            int number = 0;
            if (idNumber(entry.id, number))
                used.insert(number);
        }
        int next = 1;
        while (used.count(next))
            ++next;
        currentID = next;
    }
    CStdString id;
    id.format("ID%d", currentID);
    record.id = id;
    historyEntries.push_front(record);
    saveHistory();
}

bool CHistory::removeEntry(int row)
{
    if (row < 0 || size_t(row) >= historyEntries.size())
        return false;
    unlistedIds.push_back(historyEntries[size_t(row)].id);
    historyEntries.erase(historyEntries.begin() + row);
    saveHistory();
    return true;
}

void CHistory::removeAll()
{
    if (historyEntries.empty())
        return;
    // One save however long the history, so that Delete All takes time in proportion to it.
    for (const HistoryRecord& entry : historyEntries)
        unlistedIds.push_back(entry.id);
    historyEntries.clear();
    saveHistory();
}

void CHistory::deleteUnlistedResults()
{
    if (unlistedIds.empty())
        return;
    // An identifier that an entry still has (a hand-edited file naming one twice, or a number
    // handed out again) still names its file.
    std::set<std::string> listed;
    for (const HistoryRecord& entry : historyEntries)
        listed.insert(entry.id);
    for (const std::string& id : unlistedIds) {
        const std::string path = resultFilePath(id);
        if (path.empty() || listed.count(id))
            continue;
        try {
            removeFile(path);
        } catch (const std::exception&) {
            // A file that cannot be deleted stays; its entry is gone all the same.
        }
    }
    unlistedIds.clear();
}

std::deque<HistoryRecord> CHistory::getEntries() const
{
    return historyEntries;
}

bool CHistory::isSaved() const
{
    return saved;
}

void CHistory::saveHistory()
{
    try {
        TiXmlDocument doc;
        doc.LinkEndChild(new TiXmlDeclaration("1.0", "", ""));
        TiXmlElement* root = new TiXmlElement("search_history");
        root->SetAttribute("Description", "search history");
        doc.LinkEndChild(root);
        appendTextElement(*root, "currentID", intToString(currentID, ""));
        for (const HistoryRecord& record : historyEntries) {
            TiXmlElement* entry = new TiXmlElement("history");
            appendTextElement(*entry, "search", record.search);
            appendTextElement(*entry, "files", record.files);
            appendTextElement(*entry, "date", record.date);
            appendTextElement(*entry, "id", record.id);
            root->LinkEndChild(entry);
        }
        saved = saveXmlWithBackup(doc, historyFile().c_str());
    } catch (const std::exception&) {
        saved = false;
    }
    if (saved)
        deleteUnlistedResults();
}
