# Cross-compiling for 64-bit Arm Linux with Debian's g++-aarch64-linux-gnu; the codecs and
# GoogleTest come from Debian's arm64 packages (multiarch, under /usr/lib/aarch64-linux-gnu).
# What the build runs (test discovery, the tests, the programs the tests start) runs under
# qemu-user. scripts/test-arm64.sh installs all of it and uses this file.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# find_library and find_package look in the arm64 folders of /usr, not the host's.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# The programs load Debian's arm64 C and C++ run-times (libc6:arm64, libstdc++6:arm64): with
# qemu's -L /usr/aarch64-linux-gnu the cross loader came from there and the C library from the
# arm64 package, of another release, and a program hung in its first pthread_create.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
