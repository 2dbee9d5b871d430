#pragma once

#include "Store/ModelEntity.h"
#include "Store/ModelSchema.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

// A small stored record with one attribute of every kind the store maps, for store tests.
struct TestNote {
    QUuid id = QUuid::createUuid();
    std::optional<TimePoint> date;
    bool isPinned = false;
    QString title;
    std::optional<QString> body;
    std::optional<QByteArray> data;
    std::optional<QStringList> labels;

    static std::shared_ptr<TestNote> make(const QString& title, std::optional<TimePoint> date = {});
    static ModelSchema schema();
};

template<>
struct ModelEntity<TestNote> {
    static const ModelEntityDescription<TestNote>& entity();
};
