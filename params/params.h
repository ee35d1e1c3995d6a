// Every parameter kind of the model (PAsioLatency lives in asio_latency.h,
// part of the stand-alone program's target).
#pragma once

#include "params/enum_params.h"
#include "params/float_params.h"
#include "params/int_params.h"
#include "params/layout_params.h"
#include "params/meter_displays.h"
#include "params/param.h"
#include "params/peq_param.h"
#include "params/stage_displays.h"
#include "params/status_displays.h"
#include "params/string_params.h"
#include "params/tilt_param.h"
#include "params/wave_displays.h"
