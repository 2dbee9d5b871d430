#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QString>
#include <exception>

// A transport failure of a provider request: no usable HTTP answer arrived. Its text is fixed
// per cause and never holds the request's URL, headers or body (so never a key).
class NetworkError : public std::exception {
public:
    explicit NetworkError(QNetworkReply::NetworkError code);
    // The answer was larger than the most an answer may hold; the request was ended.
    static NetworkError answerTooLarge();
    // The answer's header was longer, or had more fields, than any real server sends; the
    // request was ended.
    static NetworkError headerTooLarge();

    QNetworkReply::NetworkError code() const { return m_code; }
    QString errorDescription() const { return QString::fromUtf8(m_text); }
    const char* what() const noexcept override { return m_text.constData(); }

private:
    NetworkError(QNetworkReply::NetworkError code, QByteArray text);

    QNetworkReply::NetworkError m_code;
    QByteArray m_text;
};
