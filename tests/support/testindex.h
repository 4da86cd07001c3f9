// Full-text indexes for the index core's tests: one made and filled through the catalogue,
// and what an index holds.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

class CIndexManager;
class TempDir;

// Creates the index `name` at the store over the sources and runs its first update.
void makeUpdatedIndex(CIndexManager& catalogue, const std::string& name, const TempDir& store,
                      const TempDir& sources);

// The live documents of the index directory and the number of distinct paths they hold.
std::pair<int32_t, size_t> documentsAndPaths(const std::string& dir);
