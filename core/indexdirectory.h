// The directory every full-text index of the program is opened through: the library's
// file-system directory, whose outputs check every write with the system and report a refused
// one (a full disk, an I/O error) to the library as an error instead of dropping it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <lucene++/LuceneHeaders.h>
#include <lucene++/SimpleFSDirectory.h>

// What the outputs of one directory met: the first write the system refused, in words.
class WriteFailures {
public:
    WriteFailures();
    // Keeps the first reason only: later failures are mostly its consequences.
    void note(const std::string& reason) const;
    bool any() const;
    std::string first() const;

private:
    struct State;
    std::shared_ptr<State> state_;   // shared by the copies: a directory's and its outputs'
};

// An index directory whose every output writes with the system's write calls, retries a
// short write, and throws the library's IOException, with the system's reason, when a write,
// a seek, a flush, an fsync or a close fails. sync() makes a file durable with fsync. Every
// failure is also kept (failures()), so that a caller learns of it even where the library
// swallows the error or turns it into a message of its own; a failed sync of a commit file
// is only kept, since the library would answer it by deleting its last two commits.
class CheckedFSDirectory : public Lucene::SimpleFSDirectory {
public:
    typedef Lucene::String String;   // for the library's class macro

    explicit CheckedFSDirectory(const String& path);
    ~CheckedFSDirectory() override;
    LUCENE_CLASS(CheckedFSDirectory);

    Lucene::IndexOutputPtr createOutput(const String& name) override;
    void sync(const String& name) override;

    // Whether an output of this directory (or its sync) has failed, and why.
    const WriteFailures& failures() const { return failures_; }

    // Test seam: the `n`th system call that writes an index file (a write, a seek, an fsync or
    // a close, counted over every directory of the process from this call on; 1 is the next)
    // fails with `error` instead of being made. 0 turns it off. The close of a file still lets
    // go of it.
    static void failOperationForTesting(uint64_t n, int error);
    // The number of those calls made since the last failOperationForTesting.
    static uint64_t operationsForTesting();

private:
    std::string pathOf(const std::string& file) const;   // UTF-8, in this directory

    WriteFailures failures_;
};

typedef boost::shared_ptr<CheckedFSDirectory> CheckedFSDirectoryPtr;

// The directory of an index path (UTF-8). Reading goes through the library's plain file
// reads: a memory-mapped directory would turn a read of a damaged file into a signal.
CheckedFSDirectoryPtr openIndexDirectory(const std::string& path);

// The system's reason for an error number, in words ("No space left on device"). The
// directory's outputs throw it after the file's name ("_0.fdt: No space left on device").
std::string systemReason(int error);
