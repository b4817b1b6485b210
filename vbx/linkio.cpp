/*
 * Moves values between browser rows and application variables reached through an untyped pointer
 * and a link type code from 0 to 15, where each code names one C++ or Qt type. readLinked and
 * writeLinked convert between the variable and a QVariant. readCheckLinked and writeCheckLinked
 * hold a check state instead, stored as the number 0, 1 or 2, a byte, decimal text or a uint
 * variant. Every entry point first calls isLinkType, so a null pointer or a code outside 0..15
 * reads as an invalid variant or Unchecked and writes nothing. The casts are not checked, so the
 * caller must pass a pointer to the type that the code names.
 */
#include "linkio_p.h"

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace vbx {
namespace detail {

bool isLinkType(const void *p, int type)
{
    // Code 16 and above, and negative codes, count as unlinked, as do null pointers.
    return p && type >= 0 && type < 16;
}

QVariant readLinked(const void *p, int type)
{
    if (!isLinkType(p, type))
        return QVariant();
    switch (type) {
    case 0: return *static_cast<const int *>(p);
    case 1: return *static_cast<const unsigned int *>(p);
    case 2: return *static_cast<const qint32 *>(p);
    case 3: return *static_cast<const quint32 *>(p);
    case 4: return *static_cast<const qint64 *>(p);
    case 5: return *static_cast<const quint64 *>(p);
    // The float is widened, so the row holds a double: a float of 2.5 reads back as QVariant(2.5).
    case 6: return double(*static_cast<const float *>(p));
    case 7: return *static_cast<const double *>(p);
    // Code 8 reads exactly one byte, and any non-zero byte counts as true.
    case 8: return *static_cast<const quint8 *>(p) != 0;
    case 9: return *static_cast<const QString *>(p);
    case 10: return *static_cast<const QColor *>(p);
    case 11: return *static_cast<const QFont *>(p);
    case 12: return *static_cast<const QSize *>(p);
    case 13: return *static_cast<const QPoint *>(p);
    case 14: return *static_cast<const QRect *>(p);
    case 15: return *static_cast<const QVariant *>(p);
    }
    return QVariant();
}

void writeLinked(void *p, int type, const QVariant &v)
{
    if (!isLinkType(p, type))
        return;
    switch (type) {
    case 0: *static_cast<int *>(p) = v.toInt(); break;
    case 1: *static_cast<unsigned int *>(p) = v.toUInt(); break;
    case 2: *static_cast<qint32 *>(p) = v.toInt(); break;
    case 3: *static_cast<quint32 *>(p) = v.toUInt(); break;
    case 4: *static_cast<qint64 *>(p) = v.toLongLong(); break;
    case 5: *static_cast<quint64 *>(p) = v.toULongLong(); break;
    case 6: *static_cast<float *>(p) = float(v.toDouble()); break;
    case 7: *static_cast<double *>(p) = v.toDouble(); break;
    // Only one byte is written, so the memory after the linked byte keeps its content.
    case 8: *static_cast<quint8 *>(p) = v.toBool() ? 1 : 0; break;
    case 9: *static_cast<QString *>(p) = v.toString(); break;
    case 10: *static_cast<QColor *>(p) = v.value<QColor>(); break;
    case 11: {
        // Fonts travel as text in data sets; QVariant has no text-to-font conversion.
        QFont f;
        // A QFont variant is copied as it is; any other variant is taken as text and parsed by
        // QFont::fromString into a default font.
        if (v.userType() == QMetaType::QFont)
            f = v.value<QFont>();
        else
            f.fromString(v.toString());
        *static_cast<QFont *>(p) = f;
        break;
    }
    case 12: *static_cast<QSize *>(p) = v.toSize(); break;
    case 13: *static_cast<QPoint *>(p) = v.toPoint(); break;
    case 14: *static_cast<QRect *>(p) = v.toRect(); break;
    case 15: *static_cast<QVariant *>(p) = v; break;
    }
}

// The numbers follow the values of Qt::CheckState: -3 and 0 give Unchecked, 1 gives
// PartiallyChecked, and 2 or 5 give Checked.
static Qt::CheckState toState(long long n)
{
    if (n <= 0)
        return Qt::Unchecked;
    if (n == 1)
        return Qt::PartiallyChecked;
    return Qt::Checked;
}

Qt::CheckState readCheckLinked(const void *p, int type)
{
    if (!isLinkType(p, type))
        return Qt::Unchecked;
    switch (type) {
    case 0: return toState(*static_cast<const int *>(p));
    case 1: return toState(*static_cast<const unsigned int *>(p));
    case 2: return toState(*static_cast<const qint32 *>(p));
    case 3: return toState(*static_cast<const quint32 *>(p));
    case 4: return toState(*static_cast<const qint64 *>(p));
    // Clamping to 2 before the signed cast keeps a huge unsigned value from turning negative and
    // reading as Unchecked.
    case 5: return toState(static_cast<long long>(qMin<quint64>(*static_cast<const quint64 *>(p), 2)));
    // The cast truncates toward zero, so 0.9 reads as Unchecked and 1.5 reads as PartiallyChecked.
    case 6: return toState(static_cast<long long>(*static_cast<const float *>(p)));
    case 7: return toState(static_cast<long long>(*static_cast<const double *>(p)));
    case 8: return *static_cast<const quint8 *>(p) ? Qt::Checked : Qt::Unchecked;
    // The text is trimmed before it is parsed: " 2 " gives Checked, and text that is not a number
    // parses as 0, giving Unchecked.
    case 9: return toState(static_cast<const QString *>(p)->trimmed().toLongLong());
    // The variant is clamped to 2 in the same way as code 5; a variant that cannot convert gives
    // 0, which is Unchecked.
    case 15: return toState(static_cast<long long>(qMin(static_cast<const QVariant *>(p)->toUInt(), 2u)));
    default: return Qt::Unchecked; // colours, fonts and geometry cannot hold a check state
    }
}

void writeCheckLinked(void *p, int type, Qt::CheckState state)
{
    if (!isLinkType(p, type))
        return;
    // n is 0, 1 or 2, the numeric value of the state.
    const int n = int(state);
    switch (type) {
    case 0: *static_cast<int *>(p) = n; break;
    case 1: *static_cast<unsigned int *>(p) = unsigned(n); break;
    case 2: *static_cast<qint32 *>(p) = n; break;
    case 3: *static_cast<quint32 *>(p) = quint32(n); break;
    case 4: *static_cast<qint64 *>(p) = n; break;
    case 5: *static_cast<quint64 *>(p) = quint64(n); break;
    case 6: *static_cast<float *>(p) = float(n); break;
    case 7: *static_cast<double *>(p) = double(n); break;
    // A byte holds no partial state, so PartiallyChecked stores 1 and reads back as Checked.
    case 8: *static_cast<quint8 *>(p) = state == Qt::Unchecked ? 0 : 1; break;
    case 9: *static_cast<QString *>(p) = QString::number(n); break;
    // A uint variant is stored, so Checked becomes QVariant(2u).
    case 15: *static_cast<QVariant *>(p) = QVariant(uint(n)); break;
    default: break;
    }
}

} // namespace detail
} // namespace vbx
