// The integrity check of an index directory: a record of our own beside the full-text
// library's files (each file's name, size and checksum, written after every commit), and the
// comparison of the files with it before the library reads them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// What the check found.
struct IndexCheckResult {
    enum Verdict {
        Intact,    // every file of the last commit is as it was written
        Damaged,   // `problem` says what is wrong
        Missing    // the directory is not there (`problem` says so)
    };
    Verdict verdict = Intact;
    std::string problem;   // plain text, empty when intact

    bool intact() const { return verdict == Intact; }
};

// The check of one index directory. While the object lives it holds the directory's lock,
// which serialises checks, commits and rebuilds of that directory across threads (the search
// runs on the interface thread, the update on its own); one thread may hold several.
//
// Lucene's segment files are written once and never changed, and each commit writes a new
// segments_N naming the files it uses. The record lists that segments_N, every file it names
// and segments.gen, each with its size and checksum. The lock file is not recorded: the
// library keeps nothing in it.
class IndexCheck {
public:
    explicit IndexCheck(const std::string& dir);
    ~IndexCheck();
    IndexCheck(const IndexCheck&) = delete;
    IndexCheck& operator=(const IndexCheck&) = delete;

    // Compares the files of the directory's last commit with the record. The last commit is
    // the one the library opens: when the newest commit file is newer than the record and
    // unfinished (a run stopped while it wrote it: cut short, or its checksum does not match
    // its bytes), the library reads the commit one generation before it, and so does the
    // check; the next writer's clean-up removes the unfinished files. An index without a
    // record (written before records were kept), or whose last commit is newer than its
    // record (a run ended between a commit and its record), is checked by the library's own
    // index check, in a process of its own (the helper program) so that damage that crashes
    // or hangs the library ends only that process, and gets its record when it passes. A file
    // whose size and modification time have not changed since it was last read in this
    // process is not read again. Never throws.
    IndexCheckResult check();

    // Records the directory's last commit (the one the library opens, as above); call it
    // after each commit. Files already read in this process are not read again. When the
    // record cannot be saved it is kept in memory for this run (and reported on stderr);
    // false then, and when the commit cannot be read. `wordsByKind` tells that every term of
    // the commit follows the present analysis of words (characters above U+FFFF read by their
    // kind), which the record then says; an index whose record does not say it may hold
    // terms of the earlier one. Never throws.
    bool record(bool wordsByKind);

    // Whether the record of the commit the library opens says that its terms follow the
    // present analysis of words. False without a record of that commit. Never throws.
    bool recordsWordsByKind();

    // check() of a directory under a lock of its own.
    static IndexCheckResult checkDirectory(const std::string& dir);
    // What check() answers for a directory that is not there.
    static IndexCheckResult missingDirectory(const std::string& dir);

    // The record's file name inside an index directory.
    static const char* const kRecordFile;
    // The helper program that runs the library's check, `quillorn-indexcheck FOLDER`; it lies
    // beside the running executable.
    static const char* const kHelperProgram;

    // The full-text library's own check of the directory, in this process, and its answer:
    // "clean\n<the segments file it checked>" or "damaged\n<what it found>". Damage can crash
    // or hang it: the check has the helper program run it, in a process of its own. Never
    // throws.
    static std::string runLibraryCheck(const std::string& dir);
    // Whether a file name in an index directory is the record or a file its save leaves
    // behind (backup, temporary or set-aside copy).
    static bool isRecordFileName(const std::string& name);

    // What the checks of this process have done so far, for tests and benchmarks.
    struct Counters {
        uint64_t filesRead = 0;       // files whose contents were read (record files included)
        uint64_t bytesRead = 0;
        uint64_t libraryChecks = 0;   // runs of the library's own index check
    };
    static Counters counters();
    // Forgets every file read so far, so that the next check reads them again (benchmarks).
    static void forgetReadFilesForTesting();
    // Test seam: `command` (a program and its first arguments) runs in place of the helper
    // program, with the index folder as its last argument (a test makes it crash, hang or say
    // nothing), and the check is given `timeoutSeconds` at most. An empty command and 0
    // restore the defaults.
    static void setLibraryCheckForTesting(const std::vector<std::string>& command,
                                          int timeoutSeconds);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
