// Kept apart: <asm/termbits.h> and <termios.h> cannot share a translation unit.
#include "ttyspeed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

long long ttySpeed(int fd)
{
    struct termios2 tio;
    if (fd < 0 || ioctl(fd, TCGETS2, &tio) != 0)
        return 0;
    return static_cast<long long>(tio.c_ospeed);
}
