#pragma once
// What a history file holds, read back the way the next start of Kestrel would read it.
#include <algorithm>
#include <vector>

#include "history/HistoryRecord.h"
#include "history/HistoryStore.h"

namespace testenv {

inline std::vector<HistoryRecord> HistoryEntries(const QString& path = HistoryStore::DefaultPath())
{
    HistoryStore store;
    store.Open(path);
    std::vector<HistoryRecord> entries(static_cast<std::size_t>(std::max(store.GetCount(), 0)));
    for (std::size_t i = 0; i < entries.size(); ++i)
        store.GetRecord(static_cast<int>(i), entries[i]);
    return entries;
}

} // namespace testenv
