#pragma once
// Exceptions of the class library. Every failure that ends an operation is one of these; the
// dispatcher at each entry from the event loop catches them (see Application.h).
#include <QString>
#include <exception>

/** Base of every error of ours. Message is what the operator reads (Portuguese). */
class Exception : public std::exception {
public:
    explicit Exception(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString &Message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

/** The silent abort: the message (if any) was already shown; the dispatcher swallows it. */
class EAbort : public Exception {
public:
    EAbort() : Exception(QStringLiteral("Operação cancelada")) {}
};

/** Errors of datasets and fields ("Não é possível realizar esta operação em um conjunto de dados vazio."). */
class EDatabaseError : public Exception { using Exception::Exception; };
/** Conversion of a text into a number or date that does not hold one. */
class EConvertError : public Exception { using Exception::Exception; };
/** A variant that cannot be read as the kind asked for. */
class EVariantError : public Exception { using Exception::Exception; };
/** A data packet that is malformed, truncated or hostile. */
class EDataPacketError : public Exception { using Exception::Exception; };

/** Ends the current operation silently. */
[[noreturn]] inline void Abort() { throw EAbort(); }
