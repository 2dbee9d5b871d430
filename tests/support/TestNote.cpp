#include "TestNote.h"

std::shared_ptr<TestNote> TestNote::make(const QString& title, std::optional<TimePoint> date)
{
    auto note = std::make_shared<TestNote>();
    note->title = title;
    note->date = date;
    return note;
}

ModelSchema TestNote::schema()
{
    return ModelSchema::of<TestNote>({ 1, 0, 0 });
}

const ModelEntityDescription<TestNote>& ModelEntity<TestNote>::entity()
{
    static const auto description = ModelEntityDescription<TestNote>("TestNote", &TestNote::id)
                                        .attribute("date", &TestNote::date)
                                        .attribute("isPinned", &TestNote::isPinned)
                                        .attribute("title", &TestNote::title)
                                        .attribute("body", &TestNote::body)
                                        .attribute("data", &TestNote::data)
                                        .attribute("labels", &TestNote::labels);
    return description;
}
