// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Modal message boxes behind an interface, so that Core code can ask the user
// and tests can script the answers. The Gui library installs the QMessageBox
// implementation at start-up; until then a console fallback answers.
#include <QList>
#include <QString>
#include <deque>
#include <exception>

namespace kf {

enum class TMessageKind { Information, Warning, Error, Question };
enum class TMessageButtons { Ok, YesNo, YesNoCancel };
enum class TMessageResult { Ok, Yes, No, Cancel };

class TMessageService {
public:
    virtual ~TMessageService() = default;
    // An empty title lets the implementation use the program's name. Closing
    // the box without a choice gives Cancel (No where there is no Cancel).
    virtual TMessageResult Show(TMessageKind AKind, const QString &ATitle, const QString &AText,
                                TMessageButtons AButtons) = 0;
};

// The process-wide implementation. Setting nullptr restores the fallback; the
// previous one is returned. The caller keeps ownership.
TMessageService &Messages();
TMessageService *SetMessageService(TMessageService *AService);

void ShowInformation(const QString &AText, const QString &ATitle = QString());
void ShowWarning(const QString &AText, const QString &ATitle = QString());
void ShowError(const QString &AText, const QString &ATitle = QString());
TMessageResult AskYesNo(const QString &AText, const QString &ATitle = QString());
TMessageResult AskYesNoCancel(const QString &AText, const QString &ATitle = QString());

// What the user is told about an error that escaped an operation: an
// EKfError's own German text; for anything else a German sentence with advice,
// never the library's what(), which goes to stderr for the developer.
QString FailureText(const std::exception &AError);
void ShowFailure(const std::exception &AError);

// For tests: installs itself for its lifetime, records every box and answers
// from a queue (an empty queue answers as if the box were closed).
class TScriptedMessages : public TMessageService {
public:
    struct TCall {
        TMessageKind Kind;
        QString Title;
        QString Text;
        TMessageButtons Buttons;
    };

    TScriptedMessages();
    ~TScriptedMessages() override;
    TScriptedMessages(const TScriptedMessages &) = delete;
    TScriptedMessages &operator=(const TScriptedMessages &) = delete;

    void Queue(TMessageResult AAnswer) { FAnswers.push_back(AAnswer); }
    const QList<TCall> &Calls() const { return FCalls; }
    void Clear() { FCalls.clear(); FAnswers.clear(); }

    TMessageResult Show(TMessageKind AKind, const QString &ATitle, const QString &AText,
                        TMessageButtons AButtons) override;

private:
    QList<TCall> FCalls;
    std::deque<TMessageResult> FAnswers;
    TMessageService *FPrevious = nullptr;
};

// The answer a box gives when closed without a choice.
TMessageResult ClosedAnswer(TMessageButtons AButtons);

} // namespace kf
