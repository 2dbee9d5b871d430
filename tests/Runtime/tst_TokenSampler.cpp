#include "Runtime/TokenSampler.h"

#include <mlx/mlx.h>

#include <QTest>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace mx = mlx::core;

class tst_TokenSampler : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Top-p draws only from the smallest set of the likeliest tokens whose probability reaches p;
    // the set is sorted out a few tokens at a time, so the larger sets cross several widenings.
    void topPDrawsFromTheSmallestSetReachingP_data()
    {
        QTest::addColumn<int>("vocabulary");
        QTest::addColumn<float>("topP");
        QTest::newRow("a few tokens") << 5 << 0.6f;
        QTest::newRow("a hundred-odd of thousands") << 3000 << 0.5f;
        QTest::newRow("nearly all") << 1000 << 0.99f;
    }
    void topPDrawsFromTheSmallestSetReachingP()
    {
        QFETCH(int, vocabulary);
        QFETCH(float, topP);
        // The token of rank r (0 the likeliest) has logit −r/200, and ranks are spread over the ids.
        std::vector<float> logits(static_cast<size_t>(vocabulary));
        std::vector<int> rankOf(static_cast<size_t>(vocabulary));
        for (int rank = 0; rank < vocabulary; ++rank) {
            const int token = int((int64_t(rank) * 7919 + 3) % vocabulary);
            logits[size_t(token)] = -float(rank) / 200.0f;
            rankOf[size_t(token)] = rank;
        }
        double total = 0;
        for (int rank = 0; rank < vocabulary; ++rank)
            total += std::exp(-double(rank) / 200.0);
        int kept = 0;
        for (double sum = 0; sum < topP * total; ++kept)
            sum += std::exp(-double(kept) / 200.0);

        GenerateParameters parameters;
        parameters.temperature = 1.0f;
        parameters.topP = topP;
        parameters.seed = 5;
        TokenSampler sampler(parameters);
        const mx::array array(logits.data(), { vocabulary }, mx::float32);
        int deepest = 0;
        for (int draw = 0; draw < 1000; ++draw)
            deepest = std::max(deepest, rankOf[size_t(sampler.next(array))]);
        QVERIFY2(deepest < kept, qPrintable(QStringLiteral("rank %1 drawn, %2 kept").arg(deepest).arg(kept)));
        QVERIFY2(deepest >= kept * 3 / 4, qPrintable(QStringLiteral("nothing past rank %1 of %2 drawn").arg(deepest).arg(kept)));
    }
};

QTEST_GUILESS_MAIN(tst_TokenSampler)
#include "tst_TokenSampler.moc"
