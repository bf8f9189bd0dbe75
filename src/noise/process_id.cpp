#include "noise/process_id.h"

#include <unistd.h>

long current_process_id() { return static_cast<long>(getpid()); }
