// Restores the stage settings to the values a fresh StageSettings holds,
// block by block, keeping the addresses that stages and band records point
// to.  Blocks restored completely: the three stereo blocks (their three
// derived switches kept), the ten-band compressor, phase rotation, single
// band, channel delay, IIR filter, final AGC, bass protection, FM hiss, both
// de-esser blocks, bass AGC, declipper and dequantizer, final limiter, both
// gates with the noise gate's levels, bass boost and stereo boost.  Restored
// in their parameter values: input AGC, the three emphasis blocks, the three
// multiband blocks, both compressors with their band records, the second
// Compressor2 block, both equalisers, true bass, absolute highs, the BS.412
// limiter and the clipper (their configuration values only with
// `withDevices`).  Left alone: IIR phase rotation, delossifier, noise
// remover, the first Compressor2 block, stereo delay, and the blocks no
// reset names (output filters, hole filler, calibration, multiplex, AM,
// hear switches, absolute-highs gate levels).  Every curve the reset clears
// has its change counter advanced by one, so stages rebuild it.
#pragma once

#include "engine/settings/stage_settings.h"

namespace brevant {

// Instance thread only; allocates a scratch record of factory values.
void resetDefaults(StageSettings& settings, bool withDevices);

}  // namespace brevant
