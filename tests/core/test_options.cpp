// Options: creating "settings.xml" with the defaults, reading it, and the rule that one bad
// integer resets every option and rewrites the file.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include "core/optionmanager.h"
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

TEST_F(Options, ABadIntegerResetsAllOptionsAndRewritesTheFile)
{
    for (const char* text : {"word", " 1", "1 ", "2147483648", "-2147483649", "", "+", "0x1", "1.0"}) {
        SCOPED_TRACE(text);
        app.write("settings.xml", settingsWith(std::string("<Max_File>7</Max_File>"
                                                           "<Highlight_Color>#ff0000</Highlight_Color>"
                                                           "<Show_Fragment>") +
                                               text + "</Show_Fragment>"));
        COptionManager options;
        expectDefaults(options);
        EXPECT_EQ(readBytes(settings()), golden("settings.xml"));
    }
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
