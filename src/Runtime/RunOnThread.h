#pragma once

#include <QCoro/QCoroTask>
#include <QCoro/QCoroThread>
#include <QThread>

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <variant>

// Runs work on another thread's event loop and resumes the caller on its own thread with the
// result, or with the exception the work threw.
template<typename T>
QCoro::Task<T> runOnThread(QThread* thread, std::function<QCoro::Task<T>()> work)
{
    QThread* caller = QThread::currentThread();
    co_await QCoro::moveToThread(thread);
    std::exception_ptr failure;
    std::conditional_t<std::is_void_v<T>, std::monostate, std::optional<T>> result;
    try {
        if constexpr (std::is_void_v<T>)
            co_await work();
        else
            result.emplace(co_await work());
    } catch (...) {
        failure = std::current_exception();
    }
    co_await QCoro::moveToThread(caller);
    if (failure)
        std::rethrow_exception(failure);
    if constexpr (!std::is_void_v<T>)
        co_return std::move(*result);
}
