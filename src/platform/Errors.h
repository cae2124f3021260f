// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Errors that an operation raises for the application's default error box to
// show. The message is the German text meant for the user.
#include <QString>
#include <exception>

namespace kf {

class EKfError : public std::exception {
public:
    explicit EKfError(QString AMessage) : FMessage(std::move(AMessage)), FUtf8(FMessage.toUtf8()) {}
    const QString &Message() const noexcept { return FMessage; }
    const char *what() const noexcept override { return FUtf8.constData(); }

private:
    QString FMessage;
    QByteArray FUtf8;
};

// A write that the system refused: "In <file> kann nicht geschrieben werden".
class EWriteError : public EKfError {
public:
    explicit EWriteError(const QString &AFileName)
        : EKfError(QStringLiteral("In %1 kann nicht geschrieben werden").arg(AFileName)), FFileName(AFileName)
    {
    }
    const QString &FileName() const noexcept { return FFileName; }

private:
    QString FFileName;
};

} // namespace kf
