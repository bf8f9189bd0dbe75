// The identifier of the running process, from whatever the platform calls it.
#ifndef TARNIVEL_NOISE_PROCESS_ID_H
#define TARNIVEL_NOISE_PROCESS_ID_H

long current_process_id();

#endif
