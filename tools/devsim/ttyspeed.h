#pragma once
// The line rate the host has set on a tty, as a number of bits per second
// (0 when it cannot be read). Works for the standard rates and for the
// arbitrary ones the port library sets through termios2.
long long ttySpeed(int fd);
