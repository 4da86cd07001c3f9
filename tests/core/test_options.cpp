// Options: creating "settings.xml" with the defaults, reading it, and the rule that one bad
// integer costs only its own value, with the user's file kept before it is rewritten.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include "core/optionmanager.h"
#include "core/xmlfile.h"
#include "tests/support/testdir.h"

namespace {

std::string settingsWith(const std::string& children)
{
    return "<?xml version=\"1.0\" ?>\n<OPTION Description=\"settings\">" + children + "</OPTION>\n";
}

class Options : public ::testing::Test {
protected:
    TempDir app;
    AppDirScope scope{app.path()};
    std::string settings() const { return app.file("settings.xml"); }
};

// The file as the program writes it, with these three values.
std::string sameLayout(const std::string& maxFile, const std::string& colour,
                       const std::string& fragment)
{
    return "<?xml version=\"1.0\" ?>\n<OPTION Description=\"settings\">\n    <Max_File>" +
           maxFile + "</Max_File>\n    <Highlight_Color>" + colour +
           "</Highlight_Color>\n    <Show_Fragment>" + fragment + "</Show_Fragment>\n</OPTION>\n";
}

void expectDefaults(const COptionManager& options)
{
    EXPECT_EQ(options.getString(OptionMaxFile), "100");
    EXPECT_EQ(options.getString(OptionHighlightColor), "#000000");
    EXPECT_EQ(options.getInt(OptionShowFragment), 1);
}

} // namespace

TEST_F(Options, TheTableHoldsTheThreeOptions)
{
    ASSERT_EQ(kOptionCount, 3);
    EXPECT_EQ(kOptionTable[0].optionKey, "Max_File");
    EXPECT_EQ(kOptionTable[0].valueKind, 0);
    EXPECT_EQ(kOptionTable[0].defaultText, "100");
    EXPECT_EQ(kOptionTable[1].optionKey, "Highlight_Color");
    EXPECT_EQ(kOptionTable[1].valueKind, 0);
    EXPECT_EQ(kOptionTable[1].defaultText, "#000000");
    EXPECT_EQ(kOptionTable[2].optionKey, "Show_Fragment");
    EXPECT_EQ(kOptionTable[2].valueKind, 1);
    EXPECT_EQ(kOptionTable[2].defaultText, "1");
}

TEST_F(Options, FirstUseCreatesTheFileWithTheDefaults)
{
    COptionManager options;
    expectDefaults(options);
    EXPECT_EQ(readBytes(settings()), golden("settings.xml"));
    // The getters answer for the alternative a value holds, and for nothing else.
    EXPECT_EQ(options.getInt(OptionMaxFile), 0);
    EXPECT_EQ(options.getString(OptionShowFragment), "");
    EXPECT_EQ(options.getString(3), "");
    EXPECT_EQ(options.getInt(-1), 0);
}

TEST_F(Options, ABadIntegerTakesItsDefaultAndTheOtherOptionsKeepTheirs)
{
    for (const char* text : {"word", " 1", "1 ", "2147483648", "-2147483649", "", "+", "0x1", "1.0"}) {
        SCOPED_TRACE(text);
        const std::string written =
            settingsWith(std::string("<Max_File>7</Max_File>"
                                     "<Highlight_Color>#ff0000</Highlight_Color>"
                                     "<Show_Fragment>") +
                         text + "</Show_Fragment>");
        app.write("settings.xml", written);
        {
            COptionManager options;
            EXPECT_EQ(options.getString(OptionMaxFile), "7");
            EXPECT_EQ(options.getString(OptionHighlightColor), "#ff0000");
            EXPECT_EQ(options.getInt(OptionShowFragment), 1);
        }
        // The file holds the values in use; the user's file is kept as it was.
        const std::string rewritten = readBytes(settings());
        EXPECT_EQ(rewritten, sameLayout("7", "#ff0000", "1"));
        EXPECT_EQ(readBytes(settings() + ".damaged"), written);
        // Read again, the rewritten file is good: nothing more is written or kept.
        COptionManager again;
        EXPECT_EQ(again.getString(OptionMaxFile), "7");
        EXPECT_EQ(readBytes(settings()), rewritten);
        EXPECT_FALSE(exists(settings() + ".damaged2"));
        ASSERT_EQ(std::remove((settings() + ".damaged").c_str()), 0);
    }
}

TEST_F(Options, EachOptionBadInTurnCostsOnlyItsOwnValue)
{
    // Only an integer option can be unreadable; a text option keeps whatever text it holds
    // (the search reads a "Max_File" that is no number as its default limit).
    const struct {
        const char* maxFile;
        const char* colour;
        const char* fragment;
        int fragmentRead;
        bool rewritten;
    } cases[] = {
        {"lots", "#00ff00", "0", 0, false},
        {"25", "no colour", "0", 0, false},
        {"25", "#00ff00", "many", 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.maxFile) + " " + c.colour + " " + c.fragment);
        const std::string written = settingsWith(std::string("<Max_File>") + c.maxFile +
                                                 "</Max_File><Highlight_Color>" + c.colour +
                                                 "</Highlight_Color><Show_Fragment>" +
                                                 c.fragment + "</Show_Fragment>");
        app.write("settings.xml", written);
        COptionManager options;
        EXPECT_EQ(options.getString(OptionMaxFile), c.maxFile);
        EXPECT_EQ(options.getString(OptionHighlightColor), c.colour);
        EXPECT_EQ(options.getInt(OptionShowFragment), c.fragmentRead);
        EXPECT_EQ(readBytes(settings()),
                  c.rewritten ? sameLayout(c.maxFile, c.colour, "1") : written);
        EXPECT_EQ(exists(settings() + ".damaged"), c.rewritten);
        if (c.rewritten) {
            EXPECT_EQ(readBytes(settings() + ".damaged"), written);
        }
        std::remove((settings() + ".damaged").c_str());
    }
}

TEST_F(Options, ABadIntegerInAFileThatCannotBeRewrittenStillKeepsTheOthers)
{
    // The temporary file of the save has a folder in its way: the save fails, and the values
    // read stay in use; the user's file is not lost.
    const std::string written = settingsWith("<Max_File>9</Max_File><Show_Fragment>x</Show_Fragment>");
    app.write("settings.xml", written);
    ASSERT_EQ(::mkdir((settings() + kXmlTempSuffix).c_str(), 0755), 0);
    COptionManager options;
    EXPECT_EQ(options.getString(OptionMaxFile), "9");
    EXPECT_EQ(options.getInt(OptionShowFragment), 1);
    EXPECT_EQ(readBytes(settings()), written);
}

TEST_F(Options, GoodIntegersAndMissingElementsKeepTheFile)
{
    struct Case {
        const char* children;
        const char* maxFile;
        const char* colour;
        int fragment;
    };
    const Case cases[] = {
        {"<Show_Fragment>+1</Show_Fragment>", "100", "#000000", 1},
        {"<Show_Fragment>-0</Show_Fragment>", "100", "#000000", 0},
        {"<Show_Fragment>-2147483648</Show_Fragment>", "100", "#000000", -2147483647 - 1},
        {"<Show_Fragment>2147483647</Show_Fragment>", "100", "#000000", 2147483647},
        {"<Highlight_Color>#ff0000</Highlight_Color>", "100", "#ff0000", 1},
        {"<Highlight_Color></Highlight_Color><Max_File> 5 </Max_File>", " 5 ", "", 1},
        {"<Show_Fragment>0</Show_Fragment><Max_File>20</Max_File><Other>x</Other>"
         "<Max_File>30</Max_File>", "20", "#000000", 0},
        {"", "100", "#000000", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.children);
        const std::string text = settingsWith(c.children);
        app.write("settings.xml", text);
        COptionManager options;
        EXPECT_EQ(options.getString(OptionMaxFile), c.maxFile);
        EXPECT_EQ(options.getString(OptionHighlightColor), c.colour);
        EXPECT_EQ(options.getInt(OptionShowFragment), c.fragment);
        EXPECT_EQ(readBytes(settings()), text);
    }
}

TEST_F(Options, UnusableFilesAreReplacedByTheDefaults)
{
    for (const char* text : {"", "garbage", "<OPTION><Max_File>5</Max_File>",
                             "<settings><Max_File>5</Max_File></settings>"}) {
        SCOPED_TRACE(text);
        app.write("settings.xml", text);
        COptionManager options;
        expectDefaults(options);
        EXPECT_EQ(readBytes(settings()), golden("settings.xml"));
        // What the user wrote is kept aside; an empty file holds nothing to keep.
        EXPECT_EQ(exists(settings() + ".damaged"), *text != '\0');
        if (*text) {
            EXPECT_EQ(readBytes(settings() + ".damaged"), text);
        }
        std::remove((settings() + ".damaged").c_str());
    }
}

TEST_F(Options, AFileThatCannotBeWrittenLeavesTheDefaultsInMemory)
{
    ASSERT_EQ(::mkdir(settings().c_str(), 0755), 0);   // a directory in the file's place
    COptionManager options;
    expectDefaults(options);
    struct stat st;
    ASSERT_EQ(::stat(settings().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}
