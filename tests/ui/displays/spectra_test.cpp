#include "ui/displays/spectra.h"

#include <gtest/gtest.h>
