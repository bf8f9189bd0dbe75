// The identifier of the running process, from whatever the platform calls it.
#ifndef TARNIVEL_NOISE_PROCESS_ID_H
#define TARNIVEL_NOISE_PROCESS_ID_H

#include "noise/hidden.h"

TARNIVEL_HIDDEN long current_process_id();

#endif
