#pragma once

#include <QString>
#include <stdexcept>

// Starting Quorvel when the user logs in. Main thread only.
class LoginItem {
public:
    // Why a change could not be made, fit to be logged.
    class Error : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    virtual ~LoginItem() = default;

    virtual bool isEnabled() const = 0;
    // Both throw Error and leave the state as it was when they fail.
    virtual void enable() = 0;
    virtual void disable() = 0;
};
