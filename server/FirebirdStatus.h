#pragma once
// What the Firebird client library's calls share between the store's native reads and writes: the
// status vector's verdict and text, the day its dates count from, and the attachment under a Qt
// connection.
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QString>
#include <QVariant>
#include <ibase.h>

namespace FirebirdStatus {

inline constexpr qint64 kJulianOfIscDay0 = 2400001;   // ISC_DATE counts days from 1858-11-17

inline bool Failed(const ISC_STATUS *status) { return status[0] == 1 && status[1] != 0; }

/** The status vector's messages, one after the other. */
inline QString Text(const ISC_STATUS *status)
{
    QString out;
    char buf[512];
    const ISC_STATUS *p = status;
    while (fb_interpret(buf, sizeof buf, &p) > 0) {
        if (!out.isEmpty())
            out += u' ';
        out += QString::fromUtf8(buf);
    }
    return out;
}

/** The attachment the Qt driver holds for `db`; 0 when it has none (or is no Firebird driver). */
inline unsigned AttachmentOf(const QSqlDatabase &db)
{
    const QVariant h = db.driver()->handle();
    if (!h.isValid() || h.metaType().sizeOf() != sizeof(unsigned))
        return 0;
    return *static_cast<const unsigned *>(h.constData());
}

}  // namespace FirebirdStatus
