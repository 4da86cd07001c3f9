// Progress events of an index update and the callback type the update reports them through.
// Plain C++ so that the index core can use it without Qt; the update thread registers
// UpdateItem with Qt's meta-type system where it turns events into signals.
#pragma once

#include <cstdint>
#include <string>

#include <boost/function.hpp>

// What one progress event reports, in the order an update sends them.
enum UpdateKind {
    UpdateTotals = 0,    // after the count: totals of the files that pass the patterns
    UpdateStarted = 1,   // the index is open and the walk begins; same totals
    UpdateFile = 2,      // one file found by the walk; running totals, that file included
    UpdatePaused = 3,    // the walk met a pause or stop request; no data
    UpdateComplete = 4   // the end, after the record is stored; same totals as UpdateTotals,
                         // how the update ended in `outcome`, and whether the
                         // record was saved (`recordSaved`, `recordWritten`)
};

// How an update ended, carried by its UpdateComplete event.
enum UpdateOutcome {
    OutcomeFinished = 0,           // every source directory was walked and the index saved
    OutcomeStoppedNow = 1,         // stopped at once: what it added or replaced was dropped
    OutcomeStoppedAfterSave = 2,   // stopped: what it had read so far was saved
    OutcomeFailed = 3,             // an error ended it (reported on the standard error stream)
    OutcomeNoLocation = 4          // the index's location is not an existing folder: nothing
                                   // was read or written
};

struct UpdateItem {
    int32_t updateType = UpdateTotals;   // an UpdateKind value
    std::string filePath;                // UTF-8, the normalised path (UpdateFile only)
    int64_t byteCount = 0;
    int64_t fileCount = 0;
    int32_t outcome = OutcomeFinished;   // an UpdateOutcome value (UpdateComplete only)
    bool recordSaved = true;             // UpdateComplete: false when "index.xml" could not be
                                         // written with the update's result
    bool recordWritten = false;          // UpdateComplete: true when the update wrote
                                         // "index.xml", and with it every record held in memory;
                                         // false when it ended before it came to that, too
    std::string writeFailure;            // UpdateComplete of a failed update: why the disk
                                         // refused a write of the index, in the system's words
                                         // ("No space left on device"); "" for other failures
};

// Called synchronously on the updating thread, once per event.
typedef boost::function<void(const UpdateItem&)> ProgressCallback;
