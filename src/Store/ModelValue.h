#pragma once

#include "Platform/Clock.h"
#include "SqliteStatement.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <cmath>
#include <optional>

// How one attribute type of a stored record maps to a SQLite column: its declared type, binding,
// reading and exact comparison. Absent (std::optional) values are NULL; empty texts, empty data
// and empty lists stay empty, so absent and empty never meet.
template<typename Value>
struct ModelValue;

template<>
struct ModelValue<QString> {
    static constexpr const char* sqlType = "TEXT";
    static void bind(SqliteStatement& s, int i, const QString& v) { s.bindText(i, v); }
    static QString read(const SqliteStatement& s, int i) { return s.text(i); }
    static bool equal(const QString& a, const QString& b)
    {
        return a.size() == b.size() && (a.constData() == b.constData() || a == b);
    }
    static bool less(const QString& a, const QString& b) { return a < b; }
};

template<>
struct ModelValue<QByteArray> {
    static constexpr const char* sqlType = "BLOB";
    static void bind(SqliteStatement& s, int i, const QByteArray& v) { s.bindBlob(i, v); }
    static QByteArray read(const SqliteStatement& s, int i) { return s.blob(i); }
    static bool equal(const QByteArray& a, const QByteArray& b)
    {
        return a.size() == b.size() && (a.constData() == b.constData() || a == b);
    }
    static bool less(const QByteArray& a, const QByteArray& b) { return a < b; }
};

// Lists are kept as a JSON array of strings.
template<>
struct ModelValue<QStringList> {
    static constexpr const char* sqlType = "TEXT";
    static void bind(SqliteStatement& s, int i, const QStringList& v)
    {
        s.bindText(i, QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(v)).toJson(QJsonDocument::Compact)));
    }
    static QStringList read(const SqliteStatement& s, int i)
    {
        QStringList list;
        const QJsonArray array = QJsonDocument::fromJson(s.text(i).toUtf8()).array();
        for (const QJsonValue& item : array)
            list.append(item.toString());
        return list;
    }
    static bool equal(const QStringList& a, const QStringList& b) { return a == b; }
    static bool less(const QStringList& a, const QStringList& b) { return a < b; }
};

template<>
struct ModelValue<QUuid> {
    static constexpr const char* sqlType = "TEXT";
    static void bind(SqliteStatement& s, int i, const QUuid& v) { s.bindText(i, v.toString(QUuid::WithoutBraces)); }
    static QUuid read(const SqliteStatement& s, int i) { return QUuid::fromString(s.text(i)); }
    static bool equal(const QUuid& a, const QUuid& b) { return a == b; }
    static bool less(const QUuid& a, const QUuid& b) { return a < b; }
};

template<>
struct ModelValue<bool> {
    static constexpr const char* sqlType = "INTEGER";
    static void bind(SqliteStatement& s, int i, bool v) { s.bindInteger(i, v ? 1 : 0); }
    static bool read(const SqliteStatement& s, int i) { return s.integer(i) != 0; }
    static bool equal(bool a, bool b) { return a == b; }
    static bool less(bool a, bool b) { return a < b; }
};

template<typename Value>
struct ModelValue<std::optional<Value>> {
    static constexpr const char* sqlType = ModelValue<Value>::sqlType;
    static void bind(SqliteStatement& s, int i, const std::optional<Value>& v)
    {
        if (v)
            ModelValue<Value>::bind(s, i, *v);
        else
            s.bindNull(i);
    }
    static std::optional<Value> read(const SqliteStatement& s, int i)
    {
        if (s.isNull(i))
            return std::nullopt;
        return ModelValue<Value>::read(s, i);
    }
    static bool equal(const std::optional<Value>& a, const std::optional<Value>& b)
    {
        if (a.has_value() != b.has_value())
            return false;
        return !a || ModelValue<Value>::equal(*a, *b);
    }
    // Absent values sort first.
    static bool less(const std::optional<Value>& a, const std::optional<Value>& b)
    {
        if (!a || !b)
            return !a && b;
        return ModelValue<Value>::less(*a, *b);
    }
};

// Dates are seconds since the reference date (1 January 2001 UTC) as a REAL, which keeps
// microseconds for any date of this era. A stored value that is not a finite time (NaN is kept as
// NULL, infinities, values beyond any TimePoint) loads as absent, so records can repair it.
template<>
struct ModelValue<std::optional<TimePoint>> {
    static constexpr const char* sqlType = "REAL";
    static void bind(SqliteStatement& s, int i, const std::optional<TimePoint>& v)
    {
        if (v)
            s.bindReal(i, Clock::secondsSinceReferenceDate(*v));
        else
            s.bindNull(i);
    }
    static std::optional<TimePoint> read(const SqliteStatement& s, int i)
    {
        constexpr double limit = 9.0e12;
        const double seconds = s.real(i);
        if (s.isNull(i) || !std::isfinite(seconds) || std::fabs(seconds) > limit)
            return std::nullopt;
        return Clock::fromSecondsSinceReferenceDate(seconds);
    }
    static bool equal(const std::optional<TimePoint>& a, const std::optional<TimePoint>& b) { return a == b; }
    // Absent dates sort first.
    static bool less(const std::optional<TimePoint>& a, const std::optional<TimePoint>& b) { return a < b; }
};
