#pragma once

#include <mlx/array.h>
#include <mlx/primitives.h>

#include <functional>
#include <vector>

// An mlx operation of our own that runs on the CPU: it allocates the outputs and queues the
// kernel on the stream. The kernel gets copies of the arrays, which keep their buffers alive
// until it has run; it holds its parameters by value, as the primitive may be gone by then.
class CpuPrimitive : public mlx::core::Primitive {
public:
    using Kernel = std::function<void(const std::vector<mlx::core::array>& inputs, std::vector<mlx::core::array>& outputs)>;

    // The float32 outputs of the kernel over the inputs, which it gets contiguous.
    static std::vector<mlx::core::array> apply(const char* name, std::vector<mlx::core::Shape> shapes,
        std::vector<mlx::core::array> inputs, Kernel kernel);

    CpuPrimitive(mlx::core::Stream stream, const char* name, Kernel kernel);

    void eval_cpu(const std::vector<mlx::core::array>& inputs, std::vector<mlx::core::array>& outputs) override;
    void eval_gpu(const std::vector<mlx::core::array>& inputs, std::vector<mlx::core::array>& outputs) override;
    const char* name() const override { return m_name; }

private:
    const char* m_name;
    Kernel m_kernel;
};
