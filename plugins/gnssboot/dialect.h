#pragma once
// Which of its two command forms each file-system command family uses on this
// device. Kept in slot 0 of the transfer's context so that, once a form
// worked, later operations of the same transfer start with it.
#include "plughost/plugin_api.h"

#include <cstdint>
#include <string>

namespace gb {

enum eFamily { DeleteFile = 0, MakeDir = 1, DeleteDir = 2, ListDir = 3, GetFile = 4, PutFile = 5, FamilyCount = 6 };

// A command argument as the device's command line takes it: quoted when it
// holds blanks.
std::string quoteArgument(const std::string &arg);

struct sDialect
{
    uint32_t flag[FamilyCount] = {0, 0, 0, 0, 0, 0};

    // Attempt 0 or 1: the first form when the family's flag equals the attempt.
    bool firstForm(eFamily f, int attempt) const { return flag[f] == uint32_t(attempt); }
    // After an attempt 1 succeeded, later operations start with that form.
    void succeeded(eFamily f, int attempt)
    {
        if (attempt == 1)
            flag[f] = flag[f] ? 0 : 1;
    }
    // The command text with the argument filled in.
    std::string command(eFamily f, int attempt, const char *arg) const;
    // The name the logs give the form ("dir", "FS__DIR_LIST", ...).
    static const char *formName(eFamily f, bool first);

    bool load(vk_ctx_t ctx);
    bool store(vk_ctx_t ctx) const;
};
static_assert(sizeof(sDialect) == 24, "the record is six 32-bit flags");

} // namespace gb
