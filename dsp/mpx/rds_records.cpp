#include "dsp/mpx/rds_records.h"

namespace brevant {

RdsGroupData::RdsGroupData(int32_t index, RdsGroupEncoder* enc, int32_t* sharedData)
    : shared(sharedData), encoder(enc), groupIndex(index) {}

RdsTextSource::RdsTextSource(int32_t mode) : rtMode(mode) {
    restart();
}

void RdsTextSource::restart() {
    workingCopy = text;
    hasWorkingCopy = true;
    readPos = 0;
    multiPart = 0;
}

RdsGroupEncoder::RdsGroupEncoder(int32_t length, bool blanks) : fieldLength(length), fillWithBlanks(blanks) {}

}  // namespace brevant
