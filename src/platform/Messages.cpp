// SPDX-License-Identifier: GPL-3.0-or-later
#include "Messages.h"

#include "Errors.h"

#include <cstdio>
#include <new>

namespace kf {

namespace {
// Before a window exists there is nobody to answer: print and decline.
class TConsoleMessages : public TMessageService {
public:
    TMessageResult Show(TMessageKind AKind, const QString &ATitle, const QString &AText,
                        TMessageButtons AButtons) override
    {
        // Indexed by the value of TMessageKind, so the order must follow the enum and a new kind
        // needs its text here.
        static const char *const kinds[] = {"Information", "Warnung", "Fehler", "Frage"};
        std::fprintf(stderr, "[%s] %s%s%s\n", kinds[int(AKind)], qUtf8Printable(ATitle),
                     ATitle.isEmpty() ? "" : ": ", qUtf8Printable(AText));
        return ClosedAnswer(AButtons);
    }
};

TConsoleMessages GConsole;
// Starts at the fallback and is never set to null, so Messages() can dereference it unchecked.
TMessageService *GCurrent = &GConsole;
} // namespace

TMessageResult ClosedAnswer(TMessageButtons AButtons)
{
    switch (AButtons) {
    case TMessageButtons::Ok: return TMessageResult::Ok;
    case TMessageButtons::YesNo: return TMessageResult::No;
    case TMessageButtons::YesNoCancel: return TMessageResult::Cancel;
    }
    // Reached only with a value outside the enum.
    return TMessageResult::Cancel;
}

TMessageService &Messages() { return *GCurrent; }

TMessageService *SetMessageService(TMessageService *AService)
{
    TMessageService *prev = GCurrent;
    // The service is not owned: whoever installs one must put another in place before destroying
    // it. The pointer returned is never null and can be passed back to restore the earlier state.
    GCurrent = AService ? AService : &GConsole;
    return prev;
}

void ShowInformation(const QString &AText, const QString &ATitle)
{
    Messages().Show(TMessageKind::Information, ATitle, AText, TMessageButtons::Ok);
}

void ShowWarning(const QString &AText, const QString &ATitle)
{
    Messages().Show(TMessageKind::Warning, ATitle, AText, TMessageButtons::Ok);
}

void ShowError(const QString &AText, const QString &ATitle)
{
    Messages().Show(TMessageKind::Error, ATitle, AText, TMessageButtons::Ok);
}

TMessageResult AskYesNo(const QString &AText, const QString &ATitle)
{
    // Closing the box counts as No here, but as Cancel in AskYesNoCancel, so only there can a
    // caller tell a refusal from a closed box.
    return Messages().Show(TMessageKind::Question, ATitle, AText, TMessageButtons::YesNo);
}

TMessageResult AskYesNoCancel(const QString &AText, const QString &ATitle)
{
    return Messages().Show(TMessageKind::Question, ATitle, AText, TMessageButtons::YesNoCancel);
}

QString FailureText(const std::exception &AError)
{
    // Tested first, so an EKfError gives its own message and prints nothing to stderr.
    if (const auto *e = dynamic_cast<const EKfError *>(&AError))
        return e->Message();
    std::fprintf(stderr, "Kringelfix: %s\n", AError.what());
    // Running out of memory gets its own advice, since closing other programs may help where a
    // restart alone may not.
    if (dynamic_cast<const std::bad_alloc *>(&AError))
        return QStringLiteral("Für diesen Schritt reicht der Arbeitsspeicher nicht. Bitte schließen Sie andere "
                              "Programme und versuchen Sie es noch einmal.");
    return QStringLiteral("In Kringelfix ist ein unerwarteter Fehler aufgetreten. Bitte beenden Sie das Programm "
                          "und starten Sie es neu. Tritt der Fehler wieder auf, wenden Sie sich bitte an die "
                          "Person, die Kringelfix bei Ihnen eingerichtet hat.");
}

void ShowFailure(const std::exception &AError) { ShowError(FailureText(AError)); }

TScriptedMessages::TScriptedMessages() { FPrevious = SetMessageService(this); }

// Scripted services that overlap must end in reverse order of creation, or this would reinstall
// one that is already gone.
TScriptedMessages::~TScriptedMessages() { SetMessageService(FPrevious); }

TMessageResult TScriptedMessages::Show(TMessageKind AKind, const QString &ATitle, const QString &AText,
                                       TMessageButtons AButtons)
{
    // Recorded before the queue is looked at, so boxes without a scripted answer appear in Calls()
    // too.
    FCalls.push_back({AKind, ATitle, AText, AButtons});
    if (FAnswers.empty())
        return ClosedAnswer(AButtons);
    // A queued answer is not checked against AButtons: a queued Yes comes back even from a box
    // that has only Ok.
    const TMessageResult r = FAnswers.front();
    FAnswers.pop_front();
    return r;
}

} // namespace kf
