#!/usr/bin/python3
"""Runs a program with its output thrown away and its errors passed on, then prints its
largest resident set in KiB and exits with its exit code.

The kernel carries the peak of the process that starts a program over into the program's own
figure, so a program started straight from a large test process seems as large as that
process. Started from here, it can seem at most as large as this small launcher."""
import resource
import subprocess
import sys

done = subprocess.run(sys.argv[1:], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
sys.exit(done.returncode if done.returncode >= 0 else 128 - done.returncode)
