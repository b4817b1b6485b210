#pragma once
// Reading and writing linked application variables by their link type code.
#include <QVariant>

namespace vbx {
namespace detail {

bool isLinkType(const void *p, int type);
QVariant readLinked(const void *p, int type);
void writeLinked(void *p, int type, const QVariant &v);
Qt::CheckState readCheckLinked(const void *p, int type);
void writeCheckLinked(void *p, int type, Qt::CheckState state);

} // namespace detail
} // namespace vbx
