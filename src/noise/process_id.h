// The identifier of the running process, from whatever the platform calls it.
#ifndef TARNIVEL_NOISE_PROCESS_ID_H
#define TARNIVEL_NOISE_PROCESS_ID_H

namespace tarnivel {

long current_process_id();

}  // namespace tarnivel

#endif
