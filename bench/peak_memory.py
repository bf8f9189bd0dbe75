"""The memory a call needs beyond what the process held before it, as the
peers' timing scripts report it: the peak resident size is started afresh
from the resident size (writing 5 to /proc/self/clear_refs), so that
reading the input and loading the libraries do not count."""

import time


def _status_bytes(field):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024  # kB
    raise SystemExit(f"no {field} in /proc/self/status")


def start():
    """Starts the peak afresh; returns the resident size it starts from."""
    with open("/proc/self/clear_refs", "w") as refs:
        refs.write("5")
    return _status_bytes("VmRSS")


def beyond(baseline, kept_bytes):
    """The peak since start() beyond its baseline and the `kept_bytes` the
    calls' results hold."""
    return _status_bytes("VmHWM") - baseline - kept_bytes


def timed_runs(call, reps):
    """Runs `call` `reps` times; returns the wall seconds of each run, the
    memory beyond what the last result holds, and that result."""
    seconds = []
    baseline = start()
    result = None
    for _ in range(reps):
        result = None  # the previous result must not count in the next peak
        began = time.perf_counter()
        result = call()
        seconds.append(time.perf_counter() - began)
    return seconds, beyond(baseline, result.nbytes), result
