#pragma once

#include <mlx/device.h>

// Where model work runs: the GPU when mlx has one, the CPU otherwise.
class ComputeDevice {
public:
    static bool gpuAvailable();
    static mlx::core::Device preferred();
};
