// The program's three preferences, kept in "settings.xml" in the program's directory. Nothing
// in the program changes them: the file is written only to create it with the defaults, or to
// put a default in place of a value that could not be read.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "core/singleton.h"
#include "core/stdstr.h"

// One row of the option table; the row is the option's id.
struct OptionDescriptor {
    CStdString optionKey;    // also the option's element name in "settings.xml"
    int32_t valueKind;       // 0 text, 1 integer
    CStdString defaultText;
};

enum OptionId {
    OptionMaxFile = 0,          // "Max_File": the most hits taken from each searched index
    OptionHighlightColor = 1,   // "Highlight_Color": text colour of selected result rows
    OptionShowFragment = 2      // "Show_Fragment": kept in the file, read by nothing else
};

const int kOptionCount = 3;
extern const OptionDescriptor kOptionTable[kOptionCount];

// Alternative 0 an integer, alternative 1 a text.
typedef std::variant<int32_t, std::string> OptionValue;

class COptionManager : public CSingletonBase<COptionManager> {
public:
    // Reads getAppDir() + "settings.xml"; when it is missing or unusable (not XML, no
    // "OPTION" element) all options take their defaults and the file is written with them. An
    // integer option whose text is no decimal integer takes its default while the others keep
    // the file's values; the file is then written again, the old one kept as
    // "settings.xml.damaged". Tests construct their own instances; the program uses
    // getInstance().
    COptionManager();
    ~COptionManager() override;

    // The text the option holds; empty when it holds an integer or the id is out of range.
    CStdString getString(int id) const;
    // The integer the option holds; 0 when it holds text or the id is out of range.
    int getInt(int id) const;

private:
    void clearValues();
    void setDefaults();
    // False when the file is unusable; `valueLost` tells that an option took its default
    // because its text could not be read.
    bool loadSettings(bool& valueLost);
    bool saveSettings();

    OptionValue optionValues[kOptionCount];
};
