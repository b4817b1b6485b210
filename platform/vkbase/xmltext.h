#pragma once
// XML 1.0 has no place for most control characters, for U+FFFE/U+FFFF or for
// a lone surrogate, not even as character references; QXmlStreamWriter drops
// them without a word. Every report writer passes outside text (test names,
// device answers, comments) through this first: such characters become
// visible "\xNN" text, everything else stays as it is.
#include "vkbase/vkbase_global.h"

#include <QString>

namespace vk {

VKBASE_EXPORT QString xmlSafeText(const QString &text);

} // namespace vk
