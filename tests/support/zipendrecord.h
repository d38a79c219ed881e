#pragma once

#include <QByteArray>

// A ZIP archive holding `entries` files as far as the local cloud reads one: `data` followed by
// the end record with its entry counts. Nothing else of it is a real archive.
inline QByteArray zipWithEntries(int entries, const QByteArray &data = "pages")
{
    QByteArray end("PK\x05\x06", 4);
    end += QByteArray(4, '\0');
    end += char(entries & 0xff);
    end += char(entries >> 8);
    end += char(entries & 0xff);
    end += char(entries >> 8);
    end += QByteArray(10, '\0');
    return data + end;
}
