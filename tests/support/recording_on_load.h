// The recording receiver lives with the writers, so that the model tool prints the same traces.
#pragma once

#include "tools/writers/recording_on_load.h"
