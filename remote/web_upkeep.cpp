#include "remote/web_upkeep.h"
