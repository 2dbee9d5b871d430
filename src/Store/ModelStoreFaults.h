#pragma once

// Failures a test makes the store report through its real failure paths (the context rolls back,
// the caller sees ModelStoreError). The app never installs any.
class ModelStoreFaults {
public:
    virtual ~ModelStoreFaults() = default;
    virtual bool failsNextSave() = 0;
    virtual bool failsNextFetch() = 0;
};
