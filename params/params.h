// Every parameter kind of the model (PAsioLatency lives in asio_latency.h,
// part of the stand-alone program's target).
#pragma once

#include "params/model/enum_params.h"
#include "params/model/float_params.h"
#include "params/model/int_params.h"
#include "params/model/layout_params.h"
#include "params/model/meter_displays.h"
#include "params/model/param.h"
#include "params/model/peq_param.h"
#include "params/model/stage_displays.h"
#include "params/model/status_displays.h"
#include "params/model/string_params.h"
#include "params/model/tilt_param.h"
#include "params/model/wave_displays.h"
