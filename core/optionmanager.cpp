// Options: the option table, reading "settings.xml" and creating it with the defaults.
#include "core/optionmanager.h"

#include <exception>

#include <boost/filesystem.hpp>
#include <tinyxml.h>

#include "core/fileutil.h"
#include "core/xmlfile.h"

const OptionDescriptor kOptionTable[kOptionCount] = {
    {"Max_File", 0, "100"},
    {"Highlight_Color", 0, "#000000"},
    {"Show_Fragment", 1, "1"},
};

namespace {

std::string settingsFile()
{
    return getAppDir() + "settings.xml";
}

// An optional '+' or '-', then one or more digits and nothing else, within 32 signed bits.
bool parseStrictInt32(const std::string& text, int32_t& value)
{
    // Accepts an optional sign and then only digits, with no blanks; empty text or a lone sign
    // fails at the next check, and on any failure `value` is left as it was.
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i == text.size())
        return false;
    int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        magnitude = magnitude * 10 + (text[i] - '0');
        // Stopping once the magnitude passes 2147483648 keeps it from overflowing on a long run of
        // digits; 2147483648 itself gets through so that "-2147483648" can become INT32_MIN.
        if (magnitude > int64_t(INT32_MAX) + 1)
            return false;
    }
    const int64_t signedValue = negative ? -magnitude : magnitude;
    // The sign is applied only after all digits are read, so "+2147483648" fails here while
    // "-2147483648" gives -2147483648.
    if (signedValue > INT32_MAX || signedValue < INT32_MIN)
        return false;
    value = int32_t(signedValue);
    return true;
}

bool validId(int id)
{
    return id >= 0 && id < kOptionCount;
}

} // namespace

COptionManager::COptionManager()
{
    // Each slot gets a value before the file is read, so no variant is left without one if
    // construction ends early.
    for (OptionValue& value : optionValues)
        value = int32_t(0);
    bool exists = false;
    try {
        boost::system::error_code ec;
        // The error_code overload reports a failed status instead of throwing, and that failure
        // counts as a missing file, so the defaults get written.
        boost::filesystem::file_status st = boost::filesystem::status(settingsFile(), ec);
        exists = !ec && boost::filesystem::exists(st);
    } catch (const std::exception&) {
    }
    bool valueLost = false;
    if (exists && loadSettings(valueLost)) {
        if (valueLost) {
            // The file is written again with the good values and the defaults of the bad
            // ones; the file as the user left it is kept beside it.
            keepXmlFileBeforeNextSave(settingsFile().c_str());
            saveSettings();
        }
        return;
    }
    // A load that fails may stop partway, after some values are set, so every option is reset here
    // before the file is written.
    setDefaults();
    saveSettings();
}

COptionManager::~COptionManager() {}

CStdString COptionManager::getString(int id) const
{
    if (!validId(id))
        return CStdString();
    // get_if yields null when the slot holds the integer alternative, which gives the empty
    // string.
    const std::string* text = std::get_if<std::string>(&optionValues[id]);
    return text ? CStdString(*text) : CStdString();
}

int COptionManager::getInt(int id) const
{
    if (!validId(id))
        return 0;
    const int32_t* number = std::get_if<int32_t>(&optionValues[id]);
    return number ? *number : 0;
}

void COptionManager::clearValues()
{
    for (int id = 0; id < kOptionCount; ++id) {
        // Each slot gets the alternative its row's kind calls for, so getInt and getString read
        // the matching type.
        if (kOptionTable[id].valueKind == 1)
            optionValues[id] = int32_t(0);
        else
            optionValues[id] = std::string();
    }
}

void COptionManager::setDefaults()
{
    clearValues();
    for (int id = 0; id < kOptionCount; ++id) {
        const OptionDescriptor& row = kOptionTable[id];
        if (row.valueKind == 1) {
            int32_t value = 0;
            // The parse result is not checked: a default text that is no valid integer leaves 0.
            parseStrictInt32(row.defaultText, value);
            optionValues[id] = value;
        } else {
            optionValues[id] = std::string(row.defaultText);
        }
    }
}

bool COptionManager::loadSettings(bool& valueLost)
{
    valueLost = false;
    try {
        // Defaults come first, so an option with no element in the file keeps its default.
        setDefaults();
        TiXmlDocument doc;
        if (!loadXmlWithBackup(doc, settingsFile().c_str(), TIXML_DEFAULT_ENCODING, "OPTION"))
            return false;
        const TiXmlElement* root = doc.FirstChildElement("OPTION");
        if (!root)
            return false;
        for (int id = 0; id < kOptionCount; ++id) {
            const OptionDescriptor& row = kOptionTable[id];
            const TiXmlElement* element = root->FirstChildElement(row.optionKey.c_str());
            if (!element)
                continue;   // keeps the default
            const char* raw = element->GetText();
            // An empty element has null text. For an integer option it fails the parse and sets
            // `valueLost`; a text option stores the empty string.
            const std::string text = raw ? raw : "";
            if (row.valueKind == 1) {
                int32_t value = 0;
                if (!parseStrictInt32(text, value)) {
                    valueLost = true;   // this option keeps its default, the others their values
                    continue;
                }
                optionValues[id] = value;
            } else {
                optionValues[id] = text;
            }
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool COptionManager::saveSettings()
{
    try {
        TiXmlDocument doc;
        doc.LinkEndChild(new TiXmlDeclaration("1.0", "", ""));
        TiXmlElement* root = new TiXmlElement("OPTION");
        root->SetAttribute("Description", "settings");
        doc.LinkEndChild(root);
        for (int id = 0; id < kOptionCount; ++id) {
            const OptionDescriptor& row = kOptionTable[id];
            const std::string text =
                row.valueKind == 1 ? intToString(getInt(id), "") : std::string(getString(id));
            TiXmlElement* element = new TiXmlElement(row.optionKey.c_str());
            element->LinkEndChild(new TiXmlText(text));
            root->LinkEndChild(element);
        }
        // The save result is not passed on, so the method returns true whenever nothing throws.
        saveXmlWithBackup(doc, settingsFile().c_str());   // a file that cannot be written is left
        return true;
    } catch (const std::exception&) {
        return false;
    }
}
