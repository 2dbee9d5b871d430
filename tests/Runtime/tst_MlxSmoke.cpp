/*
 * Checks that mlx computes correct results on the CPU and on whichever device ComputeDevice
 * prefers, evaluating each lazy result before reading it.
 */
#include "Runtime/ComputeDevice.h"

#include <mlx/mlx.h>

#include <QTest>

namespace mx = mlx::core;

class tst_MlxSmoke : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void multipliesOnTheCpu()
    {
        const mx::array a = mx::array({ 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f }, { 2, 3 });
        const mx::array b = mx::array({ 7.0f, 8.0f, 9.0f, 10.0f, 11.0f, 12.0f }, { 3, 2 });
        mx::array product = mx::matmul(a, b, mx::Device::cpu);
        mx::eval(product);
        QCOMPARE(product.shape(), (mx::Shape { 2, 2 }));
        const float* values = product.data<float>();
        // Row by column: 1*7 + 2*9 + 3*11 = 58, and last 4*8 + 5*10 + 6*12 = 154.
        const float expected[] = { 58.0f, 64.0f, 139.0f, 154.0f };
        for (int i = 0; i < 4; ++i)
            QCOMPARE(values[i], expected[i]);
    }

    void fallsBackToTheCpuWithoutAGpu()
    {
        const bool gpu = ComputeDevice::gpuAvailable();
        QCOMPARE(ComputeDevice::preferred(), gpu ? mx::Device(mx::Device::gpu) : mx::Device(mx::Device::cpu));
        // The numbers 0 to 9 add up to 45, exact in float32 on either device.
        mx::array sum = mx::sum(mx::arange(10.0f), ComputeDevice::preferred());
        mx::eval(sum);
        QCOMPARE(sum.item<float>(), 45.0f);
    }
};

QTEST_GUILESS_MAIN(tst_MlxSmoke)
#include "tst_MlxSmoke.moc"
