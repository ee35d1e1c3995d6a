// The level histories the meter displays read: the engine's history records.
#pragma once

#include "engine/history/history_record.h"
#include "params/observer_flags.h"

namespace brevant {

using LevelHistory = HistoryRecord;
static_assert(HistoryRecord::kReaders == kObserverSlots);

}  // namespace brevant
