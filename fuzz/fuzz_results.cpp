// SPDX-License-Identifier: GPL-3.0-or-later
// A results file from another installation, read and merged into a scratch
// data folder: whatever it holds, only the named player's protocol changes.
#include "FuzzCommon.h"
#include "UDataFolder.h"
#include "UProtocol.h"

#include <QDir>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize)
{
    static const bool once = [] {
        SetDataFolderForTesting(kffuzz::Scratch().filePath(QStringLiteral("data")));
        QDir().mkpath(kffuzz::Scratch().filePath(QStringLiteral("data")));
        return true;
    }();
    (void)once;
    const QString path = kffuzz::WriteInput("input.kfprot", AData, ASize);
    QString player;
    QStringList lines;
    if (!ReadResultsFile(path, player, lines))
        return 0;
    // The protocol path must stay inside the protocol folder for any name.
    const QString proto = QDir::cleanPath(ProtocolPath(player));
    KF_FUZZ_CHECK(proto.startsWith(QDir::cleanPath(ProtocolFolder()) + QLatin1Char('/')));
    int added = 0, present = 0;
    ImportRows(player, lines, added, present);
    QFile::remove(ProtocolPath(player));
    QFile::remove(PendingPath(player));
    return 0;
}
