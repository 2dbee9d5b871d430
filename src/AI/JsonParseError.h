#pragma once

#include <QJsonParseError>
#include <exception>

// A provider's answer that is no JSON at all (as opposed to JSON of the wrong shape).
class JsonParseError : public std::exception {
public:
    explicit JsonParseError(QJsonParseError::ParseError error) : m_error(error) {}

    QJsonParseError::ParseError error() const { return m_error; }
    const char* what() const noexcept override
    {
        return "The data couldn't be read because it isn't in the correct format.";
    }

private:
    QJsonParseError::ParseError m_error;
};
