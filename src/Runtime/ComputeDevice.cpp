/*
 * Picks the device from what mlx reports and swaps mlx's default for the life of a Scope. Nested
 * scopes must end in reverse order, since each puts back the device it found.
 */
#include "ComputeDevice.h"

bool ComputeDevice::gpuAvailable()
{
    return mlx::core::is_available(mlx::core::Device::gpu);
}

mlx::core::Device ComputeDevice::preferred()
{
    return gpuAvailable() ? mlx::core::Device::gpu : mlx::core::Device::cpu;
}

ComputeDevice::Scope::Scope()
    : m_previous(mlx::core::default_device())
{
    mlx::core::set_default_device(preferred());
}

ComputeDevice::Scope::~Scope()
{
    mlx::core::set_default_device(m_previous);
}
