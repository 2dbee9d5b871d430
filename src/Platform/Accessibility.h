#pragma once

// What the desktop lets this program do to other programs: post synthetic keys and read their
// focused elements. Main thread only.
class Accessibility {
public:
    virtual ~Accessibility() = default;

    // Whether synthetic input can reach other programs. Asks nothing of the user.
    virtual bool isTrusted() const = 0;
};
