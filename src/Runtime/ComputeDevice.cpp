#include "ComputeDevice.h"

bool ComputeDevice::gpuAvailable()
{
    return mlx::core::is_available(mlx::core::Device::gpu);
}

mlx::core::Device ComputeDevice::preferred()
{
    return gpuAvailable() ? mlx::core::Device::gpu : mlx::core::Device::cpu;
}
