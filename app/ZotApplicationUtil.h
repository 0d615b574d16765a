#pragma once
// Application-wide helpers. At every start the module removes the stale log file beside the executable;
// its lists and locks are created and freed with the module and otherwise unused.

#include "app/ZotApplicationConstUnit.h"

#include <QString>
#include <array>
#include <mutex>

namespace sabrel::app::ZotApplicationUtil {

struct State {
    std::array<TextList, 4> Lists; // in the order they are created; the third is sorted
    std::array<std::mutex, 2> CriticalSections;
    std::mutex Lock;
};

// Deletes the stale log file, then creates the lists and locks.
void startUp();
void shutDown();
bool isStarted();
State& state();

// Deletes the file named `executablePath` followed by ".log.txt" (the extension of the executable stays),
// without testing first whether it exists. A link of that name to a directory goes; a real directory, a
// read-only or locked file stays. Every failure is dropped without a word.
void deleteStaleLogFile(const QString& executablePath) noexcept;

} // namespace sabrel::app::ZotApplicationUtil
