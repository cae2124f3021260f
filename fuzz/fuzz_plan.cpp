// SPDX-License-Identifier: GPL-3.0-or-later
// A plan file from another installation, and the note's unescaping.
#include "FuzzCommon.h"
#include "UPlan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize)
{
    const QString path = kffuzz::WriteInput("input.kfplan", AData, ASize);
    TTrainingPlan plan;
    if (ReadPlanFile(path, plan)) {
        KF_FUZZ_CHECK(plan.StufeFrom >= 0 && plan.StufeTo >= plan.StufeFrom);
        int first = 0, last = 0;
        PlanRange(plan, 4, first, last);
        KF_FUZZ_CHECK(first >= 0 && last >= first && last <= 3);
    }
    const QString text = QString::fromUtf8(kffuzz::Bytes(AData, ASize));
    const QString note = UnescapeNote(text);
    // Escaping is lossless for any note without lone CRs.
    QString plain = note;
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).remove(QLatin1Char('\r'));
    plain.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    KF_FUZZ_CHECK(UnescapeNote(EscapeNote(plain)) == plain);
    KF_FUZZ_CHECK(!EscapeNote(note).contains(QLatin1Char('\n')));
    return 0;
}
