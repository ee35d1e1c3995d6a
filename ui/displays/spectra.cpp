#include "ui/displays/spectra.h"
