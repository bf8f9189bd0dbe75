// How many CPUs the other processes on the machine leave this one.
#ifndef TARNIVEL_CORE_SHARED_FREE_CPUS_H
#define TARNIVEL_CORE_SHARED_FREE_CPUS_H

namespace tarnivel {

// What the system counted between two looks at it, in seconds: the time
// of all CPUs, the part of it they were idle, and this process's own CPU
// time.
struct CpuTimes {
  double all = 0, idle = 0, own = 0;
};

// The CPUs idle or busy with this process between `before` and `after`,
// on a machine of `cpus`: those a team of this process's can have without
// waiting on threads whose cores other work takes.
double cpus_left_between(const CpuTimes& before, const CpuTimes& after, int cpus);

// The same for about the last moments, looked at no more than every few
// tens of milliseconds (the answer kept in between). Where the system does
// not say (not Linux), as many as the machine has.
int cpus_left_by_others();

}  // namespace tarnivel

#endif
