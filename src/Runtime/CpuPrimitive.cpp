/*
 * Wraps a plain function as a lazy mlx operation. Calling apply only builds the output arrays,
 * which share one primitive; when mlx evaluates them, eval_cpu allocates their buffers and queues
 * the kernel on the CPU stream. The buffers must be set before the dispatch, since the kernel
 * writes straight into them.
 */
#include "CpuPrimitive.h"

#include <mlx/allocator.h>
#include <mlx/backend/cpu/encoder.h>
#include <mlx/ops.h>

#include <stdexcept>
#include <string>

namespace mx = mlx::core;

std::vector<mx::array> CpuPrimitive::apply(const char* name, std::vector<mx::Shape> shapes, std::vector<mx::array> inputs, Kernel kernel)
{
    const mx::Stream stream = mx::default_stream(mx::Device::cpu);
    // A lazy copy where needed: `false` rules out column-major layout, so a kernel can index the
    // data row by row without looking at strides.
    for (mx::array& input : inputs)
        input = mx::contiguous(input, false, stream);
    const std::vector<mx::Dtype> types(shapes.size(), mx::float32);
    return mx::array::make_arrays(std::move(shapes), types, std::make_shared<CpuPrimitive>(stream, name, std::move(kernel)), inputs);
}

CpuPrimitive::CpuPrimitive(mx::Stream stream, const char* name, Kernel kernel)
    : Primitive(stream)
    , m_name(name)
    , m_kernel(std::move(kernel))
{
}

void CpuPrimitive::eval_cpu(const std::vector<mx::array>& inputs, std::vector<mx::array>& outputs)
{
    for (mx::array& output : outputs)
        output.set_data(mx::allocator::malloc(output.nbytes()));
    auto& encoder = mx::cpu::get_command_encoder(stream());
    for (const mx::array& input : inputs)
        encoder.set_input_array(input);
    for (mx::array& output : outputs)
        encoder.set_output_array(output);
    encoder.dispatch([inputs, outputs, kernel = m_kernel]() mutable { kernel(inputs, outputs); });
}

void CpuPrimitive::eval_gpu(const std::vector<mx::array>&, std::vector<mx::array>&)
{
    throw std::runtime_error(std::string(m_name) + " runs on the CPU only");
}
