// SPDX-License-Identifier: GPL-3.0-or-later
// Protocol rows and position labels as read back from a protocol or a results
// file.
#include "FuzzCommon.h"
#include "UProtocol.h"

#include <QRegularExpression>
#include <QStringList>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize)
{
    const QString text = QString::fromUtf8(kffuzz::Bytes(AData, ASize));
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    const TProtocolRows rows = RowsOfLines(lines);
    for (const auto &row : rows)
        RowKey(row);
    for (const QString &line : lines) {
        TProtocolRow row;
        ParseProtocolRow(line, row);
        ParsePosition(line);
    }
    return 0;
}
