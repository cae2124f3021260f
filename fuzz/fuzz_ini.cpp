// SPDX-License-Identifier: GPL-3.0-or-later
// The INI reader under every file the program reads as INI (level file,
// "set.ini", "users.ini", plan files), and the level table built from it.
#include "FuzzCommon.h"
#include "IniDocument.h"
#include "UGame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize)
{
    kf::TIniDocument doc;
    doc.LoadFromBytes(kffuzz::Bytes(AData, ASize));
    const QStringList sections = doc.Sections();
    for (const QString &s : sections) {
        KF_FUZZ_CHECK(doc.SectionExists(s));
        for (const QString &k : doc.Keys(s)) {
            doc.ReadString(s, k, QString());
            doc.ReadInteger(s, k, 0);
        }
    }
    // What we write must read back the same.
    const QByteArray bytes = doc.ToBytes();
    kf::TIniDocument again;
    again.LoadFromBytes(bytes);
    KF_FUZZ_CHECK(again.ToBytes() == bytes);
    if (!sections.isEmpty()) {
        doc.WriteString(sections.first(), QStringLiteral("Stufe"), QStringLiteral("2"));
        doc.EraseSection(sections.last());
    }

    TStufenList list;
    list.LoadFromText(QString::fromUtf8(kffuzz::Bytes(AData, ASize)));
    KF_FUZZ_CHECK(list.Count() >= 1);
    for (int i = 0; i < list.Count() && i < 50; ++i) {
        const TStufeDef d = list.Get(i);
        KF_FUZZ_CHECK(d.Cols >= 1 && d.Cols <= 60 && d.Rows >= 1 && d.Rows <= 40);
        KF_FUZZ_CHECK(d.MovingCount >= 2 && d.MovingCount <= 400);
        KF_FUZZ_CHECK(d.TargetPercent >= 1 && d.TargetPercent <= 90 && d.MaxErrors >= 0);
    }
    return 0;
}
