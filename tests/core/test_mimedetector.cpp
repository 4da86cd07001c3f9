// The MIME detector gives libmagic's answer with the whole database for every file: the
// fixtures, the corpus of real documents, cut copies of them and texts of many kinds; it makes few
// narrowed databases for files of one kind; and it reads what every match of a pattern holds.
#include "core/mimedetector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "core/textextractor.h"
#include "tests/support/testdir.h"

namespace {

// The detector under test and the reference libmagic handle both open this one compiled database,
// so any answer that differs comes from the detector and not from the data.
const std::string kDatabase = std::string(QUILLORN_BUILD_DIR) + "/data/magic.mgc";

std::string answerOf(const char* type)
{
    // magic_file gives null when libmagic fails. Turning null into "(none)" lets a failure on both
    // sides compare equal as text, where a null pointer and a string could not be compared.
    return type ? type : "(none)";
}

// The reference handle reads the whole database, and the detector is built on the same database
// and flags. Every check compares the two answers for one path.
class MimeAnswers : public ::testing::Test {
protected:
    void SetUp() override
    {
        whole_ = openMimeDetector(kDatabase, kMimeDetectorFlags);
        // If the reference handle cannot be opened, there is nothing to compare against. whole_
        // stays null and TearDown skips the close.
        ASSERT_NE(whole_, nullptr);
        // Without narrowing, the detector sends every file to libmagic (see
        // WithoutADatabaseEveryFileGoesToLibmagic), so every comparison would agree without
        // testing anything.
        ASSERT_TRUE(detector_.narrows());
    }
    void TearDown() override
    {
        // SetUp may stop at its first assertion with whole_ still null, so the close is guarded.
        if (whole_ != nullptr)
            magic_close(whole_);
    }

    // The detector's answer equals the whole database's.
    ::testing::AssertionResult same(const std::string& path)
    {
        // The reference answer is copied into a string at once, before any other call is made on
        // the handle that produced it.
        const std::string expected = answerOf(magic_file(whole_, path.c_str()));
        const std::string got = answerOf(detector_.detect(path));
        if (got == expected)
            return ::testing::AssertionSuccess();
        // The failure names the path and both answers, so the failing file can be run again by
        // hand.
        return ::testing::AssertionFailure() << path << ": " << got << " instead of " << expected;
    }

    // The two roots are walked recursively, keeping regular files. status() follows links, so a
    // link to a regular file is also kept.
    std::vector<std::string> fixturesAndCorpus() const
    {
        std::vector<std::string> files;
        for (const std::string& root : {std::string(QUILLORN_SOURCE_DIR) + "/tests/data",
                                        std::string(QUILLORN_SOURCE_DIR) + "/tests/corpus"}) {
            // With the error_code overloads, a missing or unreadable root ends the walk of that
            // root instead of throwing. The size check in the first test catches an empty result.
            boost::system::error_code ec;
            for (boost::filesystem::recursive_directory_iterator it(root, ec), end;
                 !ec && it != end; it.increment(ec))
                if (boost::filesystem::is_regular_file(it->status()))
                    files.push_back(it->path().string());
        }
        return files;
    }

    magic_t whole_ = nullptr;
    MimeDetector detector_{kDatabase, kMimeDetectorFlags};
    TempDir dir_;
};

} // namespace

TEST_F(MimeAnswers, EveryFixtureAndCorpusFileAndTheirCutCopies)
{
    const std::vector<std::string> files = fixturesAndCorpus();
    // More than 100 files guards against roots that were not found: an empty list would make the
    // loop pass without comparing anything.
    ASSERT_GT(files.size(), 100u);
    int compared = 0;
    for (const std::string& path : files) {
        EXPECT_TRUE(same(path));
        // Cut copies put each test's bytes at the edge of the file, and past the bytes the
        // detector reads first.
        const std::string bytes = readBytes(path);
        // The cuts are in ascending order. The pair 65536 and 65537 puts the end of the copy
        // exactly at 64 KiB and one byte past it.
        for (const std::size_t cut : {1u, 3u, 8u, 64u, 512u, 4096u, 65536u, 65537u}) {
            // Cuts rise, so the first one that reaches the file's size ends the list. A 600-byte
            // file gets copies of 1, 3, 8, 64 and 512 bytes.
            if (cut >= bytes.size())
                break;
            // Every cut goes to the same name "cut", so each copy replaces the one before it and
            // only one temporary file is kept.
            EXPECT_TRUE(same(dir_.write("cut", bytes.substr(0, cut)))) << path << " cut at " << cut;
        }
        ++compared;
    }
    EXPECT_EQ(compared, static_cast<int>(files.size()));
}

TEST_F(MimeAnswers, TextsOfManyKinds)
{
    // 70,000 bytes of padding carry each text's end past 64 KiB, beyond the largest cut used
    // above.
    const std::string padding(70000, 'a');
    // The list mixes scripts, markup, data formats, mail headers, several encodings and a few bare
    // leading bytes of binary formats with nothing after them. The empty string tests a file of
    // zero bytes.
    const std::string texts[] = {
        "",
        "plain words\n",
        "#!/bin/sh\necho hello\n",
        "#! /usr/bin/env python3\nimport os\nprint(os.name)\n",
        "import os\nimport sys\n\ndef main():\n    print(sys.argv)\n",
        "#!/usr/bin/perl\nuse strict;\nprint \"x\";\n",
        "<?php echo 'x'; ?>\n",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<note><to>A</to></note>\n",
        "<?XML VERSION=\"1.0\"?><a/>",
        "<!DOCTYPE html>\n<html><head><title>t</title></head><body>x</body></html>\n",
        "<HTML><BODY>shouting</BODY></HTML>\n",
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1\" height=\"1\"></svg>\n",
        "{\"name\": \"value\", \"list\": [1, 2, 3]}\n",
        "[1, 2, 3]\n",
        "a,b,c\n1,2,3\n4,5,6\n",
        "a\tb\tc\n1\t2\t3\n",
        "%!PS-Adobe-3.0\n%%Title: x\nshowpage\n",
        "%PDF-1.4\n% not really\n",
        "{\\rtf1\\ansi\\deff0 {\\fonttbl {\\f0 Times;}} hello}\n",
        "#include <stdio.h>\nint main(void) { return 0; }\n",
        "all: prog\n\tcc -o prog prog.c\nCFLAGS = -O2\n",
        "From: someone@example.org\nTo: other@example.org\nSubject: hi\n\nbody\n",
        "Return-Path: <a@b>\nReceived: from x\n\nbody\n",
        ".TH PROG 1\n.SH NAME\nprog\n",
        "\\documentclass{article}\n\\begin{document}x\\end{document}\n",
        "const x = require('y');\nmodule.exports = x;\n",
        "export default function f() { return 1; }\n",
        "--- a/file\n+++ b/file\n@@ -1 +1 @@\n-old\n+new\n",
        "BEGIN:VCARD\nVERSION:3.0\nFN:Someone\nEND:VCARD\n",
        "[Desktop Entry]\nName=x\nExec=x\n",
        "  \t  \n\n   leading blanks\n",
        "caf\xc3\xa9 na\xc3\xafve r\xc3\xa9sum\xc3\xa9\n",
        "\xef\xbb\xbf<?xml version=\"1.0\"?><a/>\n",
        "caf\xe9 na\xefve\n",
        std::string("\xff\xfeh\0i\0\n\0", 8),
        "PK\x03\x04 not really a zip",
        "\x7f" "ELF",
        "GIF89a",
        "\x89PNG\r\n\x1a\n",
        "\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1",
    };
    int i = 0;
    for (const std::string& bytes : texts) {
        // The index in each name keeps the three variants of every text in separate files.
        EXPECT_TRUE(same(dir_.write("t" + std::to_string(i) + ".txt", bytes)));
        // The same text behind the bytes read first, and with NULs and high bytes after it.
        EXPECT_TRUE(same(dir_.write("long" + std::to_string(i), bytes + padding)));
        // The length 3 is needed because the literal starts with a NUL, and a plain C-string
        // constructor would stop there.
        EXPECT_TRUE(same(dir_.write("tail" + std::to_string(i), bytes + std::string("\0\x80\xff", 3))));
        ++i;
    }
    // The detector must agree with libmagic, whatever libmagic reports, for a path that is a
    // directory and for a path that does not exist.
    EXPECT_TRUE(same(dir_.path()));                 // a directory
    EXPECT_TRUE(same(dir_.file("missing.txt")));    // nothing there
}

TEST_F(MimeAnswers, FilesOfOneKindShareANarrowedDatabase)
{
    // Forty small texts of one kind are enough to make the detector build its narrowed databases.
    for (int i = 0; i < 40; ++i)
        EXPECT_TRUE(same(dir_.write("w" + std::to_string(i) + ".txt",
                                    "file number " + std::to_string(i) + " says hello\n")));
    // After the first forty files, between one and eight narrowed databases exist.
    const std::size_t made = detector_.narrowings();
    EXPECT_GE(made, 1u);
    EXPECT_LE(made, 8u);
    // 160 more files of the same kind must reuse the narrowed databases already made, so the count
    // does not grow.
    for (int i = 40; i < 200; ++i)
        EXPECT_TRUE(same(dir_.write("w" + std::to_string(i) + ".txt",
                                    "file number " + std::to_string(i) + " says hello\n")));
    EXPECT_EQ(detector_.narrowings(), made);
}

TEST(MimeDetector, WithoutADatabaseEveryFileGoesToLibmagic)
{
    TempDir dir;
    // Opening a missing database writes to standard error. The capture keeps that out of the
    // test's output, and the text itself is discarded.
    testing::internal::CaptureStderr();
    MimeDetector detector(dir.file("missing.mgc"), kMimeDetectorFlags);
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(detector.narrows());
    detector.detect(dir.write("a.txt", "words\n"));   // whatever libmagic says, no crash
    // With narrows() false, no narrowed database is ever built, even after a detection.
    EXPECT_EQ(detector.narrowings(), 0u);
}

// requiredLiterals reports whether it understands a pattern and fills the literals that every
// match must contain. For "ab*c" the b may be absent, so only "a" and "c" are required. "ab+c"
// keeps "ab" because at least one b always follows the a.
TEST(MimeDetector, WhatEveryMatchOfAPatternHolds)
{
    using Literals = std::vector<std::string>;
    const struct {
        const char* pattern;
        bool understood;
        Literals literals;
    } cases[] = {
        {"^#include", true, {"#include"}},
        {"^(const|var|let).*=.*require\\(", true, {"=", "require("}},
        {"^export (function|class) ", true, {"export ", " "}},
        {"ab*c", true, {"a", "c"}},
        {"ab+c", true, {"ab", "c"}},
        {"ab?c{2,3}d", true, {"a", "d"}},
        {"[[:space:]]*BEGIN[ \t]{0,100}[{]", true, {"BEGIN"}},
        {"[]x]y[^]z]w", true, {"y", "w"}},
        {"\\.globl\\b", true, {".globl"}},
        {"\\(;.*GM\\[[0-9]{1,2}\\]", true, {"(;", "GM[", "]"}},
        {"^[^Cc \t].*$", true, {}},
        {"a|b", false, {}},
        {"(a", false, {}},
        {"a)", false, {}},
        {"[abc", false, {}},
        {"x{2", false, {}},
        {"tail\\", false, {}},
    };
    for (const auto& c : cases) {
        Literals got;
        // The return value is checked for every pattern. The literals are compared only for
        // understood patterns, because for the others only the refusal is checked.
        EXPECT_EQ(requiredLiterals(c.pattern, got), c.understood) << c.pattern;
        if (c.understood) {
            EXPECT_EQ(got, c.literals) << c.pattern;
        }
    }
}
