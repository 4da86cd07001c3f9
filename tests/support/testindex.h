// Full-text indexes for the tests: one made and filled through the catalogue, what an index
// holds, and damage done to its files.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

class CIndexManager;
class TempDir;

// Creates the index `name` at the store over the sources and runs its first update.
void makeUpdatedIndex(CIndexManager& catalogue, const std::string& name, const TempDir& store,
                      const TempDir& sources);

// The live documents of the index directory and the number of distinct paths they hold.
std::pair<int32_t, size_t> documentsAndPaths(const std::string& dir);
// The live documents of the index directory; -1 when no index can be opened there.
int32_t documentCount(const std::string& dir);

// Damage done to an index after it was closed, as a disk fault, a partial copy or a restored
// backup leaves it.
enum IndexDamage {
    DamageEmptied,         // nothing left (of a part: the file ends where the part began)
    DamageCutInHalf,
    DamageGarbage,         // every byte replaced by random bytes
    DamageGarbledMiddle,   // 64 random bytes in the middle
    DamageDeleted          // whole files only
};

// What one case damages: "segments" (the newest segments_N), "segments.gen", the extension
// of a whole file ("cfs", "cfx"), or the extension of a part inside a compound file ("fdt",
// "frq", ...), damaged in place. `lockLeft` adds the lock file a writer that never closed
// leaves behind.
struct IndexDamageCase {
    std::string target;
    IndexDamage damage;
    bool lockLeft = false;
};

// "cfx cut in half", "frq garbled in the middle, lock left", ...
std::string describeDamage(const IndexDamageCase& c);

// Damages the first file of the index directory that the case names; false when there is none.
bool damageIndex(const std::string& dir, const IndexDamageCase& c);

// Every damage of every whole file and every part of the index that makeUpdatedIndex makes
// (one segment in compound files), and a garbage case with a lock left for each of them.
std::vector<IndexDamageCase> allDamageCases();

// What a disk that filled under an older program could leave: one more segment, with a
// document holding `word`, written apart from the compound file, whose norms file is cut to
// 0 bytes, and the record of the index's files taken of that state, so that every checksum
// agrees. A search that scores by the norms makes the library crash as it closes the index.
void addSegmentWithEmptyNormsRecordedIntact(const std::string& dir, const std::string& word);

// Replaces the index in `dir` by one that an earlier build made, whose analysis took every
// character above U+FFFF for a letter: the library's standard analyser, a document for each
// file (path -> its text) with the stored fields the update gives it, its stored text
// followed by `storedSuffix` (so that a document read again shows), and a record of the
// commit that says nothing of words.
void writeIndexOfEarlierAnalysis(const std::string& dir,
                                 const std::map<std::string, std::string>& files,
                                 const std::string& storedSuffix);

// How the commit file of a commit that was never finished is left.
enum UnfinishedCommit {
    CommitChecksumChanged,   // whole, but its closing checksum does not match its bytes
    CommitCutShort,          // the first half of it
    CommitEmpty              // created, nothing written yet
};

// What a run stopped in the last moments of a commit leaves in an index directory beside the
// newest commit: the next commit file (a copy of the newest, unfinished as `how` says), the
// lock of the writer and the start of the next segment's files (a few bytes of its ".fdt"
// and ".cfs"). Returns the names of the files it added; none when the directory holds no
// commit.
std::vector<std::string> leaveUnfinishedCommit(const std::string& dir, UnfinishedCommit how);
