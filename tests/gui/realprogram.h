// The real program, run as a user's shell or launcher starts it: the built executable copied
// into a program folder of the test's own, with the driver (tests/driver) loaded into it to
// work its window, and its standard streams as the test sets them.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include <QStringList>

// What becomes of one of the program's descriptors 0, 1 and 2.
struct StreamSetup {
    enum Kind { Inherit, Closed, Descriptor };
    Kind kind = Inherit;
    int fd = -1;   // for Descriptor: the test's descriptor that takes its place
};

// One line the driver wrote, split at its tabs (UTF-8).
using DriverLine = std::vector<std::string>;

struct ProgramRun {
    bool started = false;
    bool timedOut = false;
    int exitCode = -1;   // when it exited
    int signal = 0;      // when a signal ended it
    std::vector<DriverLine> lines;   // what the driver wrote

    // The lines whose first field is `kind`, without it.
    std::vector<DriverLine> of(const std::string& kind) const;
    // Everything the driver wrote, for a failure message.
    std::string transcript() const;
};

// Copies the built program and the helper of its index check into the folder (which already
// holds data/ and help/, as a GuiAppDir does), so that it keeps its files there.
void copyProgramInto(const std::string& appDir);

// Runs the program of `appDir` offscreen through the driver's steps (one a line, fields
// separated by tabs), with the environment of this test changed by `env` (an empty value
// removes a variable) and its descriptors 0-2 as `streams` says. Waits at most `timeoutMs`;
// a program still running then is killed.
ProgramRun runDriven(const std::string& appDir, const QStringList& steps,
                     const std::map<std::string, std::string>& env = {},
                     const std::array<StreamSetup, 3>& streams = {}, int timeoutMs = 240000);
