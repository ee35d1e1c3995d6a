// ui_snap --values: what the display elements read, one line an element.
#pragma once

namespace brevant {
class ParamList;
}

// Polls every display element of the list for observer slot 0 and writes
// "ID TYPE" and what it read: a meter its four values (a pair both
// meters'), the RDS display its PS and RadioText in quotes, a BS.412
// display its valid flag and the newest entries of rings 0-2.  False when
// the file cannot be written.
bool write_display_values(const char* path, brevant::ParamList& list);
