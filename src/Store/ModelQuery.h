#pragma once

#include <functional>
#include <optional>

class SqliteStatement;

enum class SortOrder { Forward, Reverse };

// A fetch without its record type: an optional equality test on one attribute and an optional
// sort on one attribute. FetchDescriptor builds it from typed members.
struct ModelQuery {
    struct Filter {
        int attribute = 0;
        std::function<void(SqliteStatement&, int)> bindValue;
        std::function<bool(const void*)> matches;
    };
    struct Sort {
        int attribute = 0;
        SortOrder order = SortOrder::Forward;
    };

    std::optional<Filter> filter;
    std::optional<Sort> sort;
};
