#pragma once
// Firmware programming through the boot loader (interface 6): RAM programs
// uploaded to the chip's boot0 loader (flash eraser, NOR/EON test, boot
// programmer), then the application and map images sent to the programmed
// second-stage boot loader over ZMODEM.
#include "plughost/plugin_api.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gb {

// The boot record's parameter text may carry "baud=N": the rate the boot
// loader is spoken to at (default 921600), set on every device before
// "WHO_IS_THERE". A failed or cancelled run releases BOOT, resets a device
// that can be reset and logs (level 2) what the device holds now.
int firmwareStart(vk_handle_t h, const char *id, const _vk_fw_file_t *files, vk_ctx_t ctx);

extern const _iFirmware kFirmwareTable;

// ---- pieces, exposed for tests -------------------------------------------------

// The boot0 loader's frame around one RAM program: two magic words, the bytes
// 01 01 FF 00, a zero word, the CRC-32 of everything from byte 20, the image
// length, a zero word, the image. 28 bytes longer than the image.
std::vector<uint8_t> xloaderFrame(const uint8_t *image, size_t size);

// What the boot programmer gets: itself, a 13-byte parameter block (target
// offset, data length, the byte 1, CRC-32 of the data; words little-endian),
// then the data. 13 bytes plus the programmer longer than the data.
std::vector<uint8_t> bootProgrammingImage(const std::vector<uint8_t> &programmer, uint32_t offset,
                                          const uint8_t *data, size_t size);

// The RAM programs shipped beside the program (placeholders until the chip
// vendor's programs replace them).
enum class eRamProgram { EraserUser, EraserExpert, EonTest, BootProgrammer };
struct sRamProgramInfo
{
    const char *file;    // name in <root>/res/ramprogs
    size_t size;         // the only size the chip's loader takes for it
    const char *what;    // for messages
};
const sRamProgramInfo &ramProgramInfo(eRamProgram p);
// <root>/res/ramprogs: VESKA_ROOT when set, else the parent of the plug-in's folder.
std::string ramProgramDir();
// Reads a program; false with a message naming the file and what is wrong.
bool loadRamProgram(eRamProgram p, std::vector<uint8_t> *out, std::string *error);

// One boot-loader upload: which part of the boot image goes where.
struct sBootUpload
{
    uint32_t from;       // first byte of the image
    uint32_t size;
    uint32_t offset;     // target offset in the boot area
    int waitSteps;
};
// The uploads a boot image needs by its version (word at 516): below 5 the
// whole image at 0; from 5 on the first 1024 bytes at 0, then the bytes from
// 0x20000 on at 0x20000. Empty with *error when the image cannot hold them.
std::vector<sBootUpload> bootUploads(const std::vector<uint8_t> &image, uint32_t *version, std::string *error);

} // namespace gb
