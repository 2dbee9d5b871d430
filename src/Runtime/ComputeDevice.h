#pragma once

#include <mlx/device.h>

// Where model work runs: the GPU when mlx has one, the CPU otherwise.
class ComputeDevice {
public:
    static bool gpuAvailable();
    static mlx::core::Device preferred();

    // Makes the preferred device mlx's default for its lifetime and restores the previous one.
    class Scope {
    public:
        Scope();
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        mlx::core::Device m_previous;
    };
};
