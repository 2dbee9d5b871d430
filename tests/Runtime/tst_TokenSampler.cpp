#include "Runtime/TokenSampler.h"

#include <mlx/mlx.h>

#include <QList>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace mx = mlx::core;

class tst_TokenSampler : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each token comes as often as its share of the softmax; the vocabulary's weights are summed
    // in blocks of thousands, so the likely tokens sit at both ends of blocks and in the last one.
    void drawsFollowTheSoftmax_data()
    {
        QTest::addColumn<int>("vocabulary");
        QTest::addColumn<QList<int>>("likely");
        QTest::newRow("a few tokens") << 10 << QList<int> { 0, 4, 9 };
        QTest::newRow("blocks, the first and last tokens") << 16400 << QList<int> { 0, 16383, 16399 };
        QTest::newRow("blocks, around a block's end") << 16400 << QList<int> { 16383, 16384, 5 };
    }
    void drawsFollowTheSoftmax()
    {
        QFETCH(int, vocabulary);
        QFETCH(QList<int>, likely);
        // Logits 2, 1 and 1.5 for the likely tokens; the rest together weigh below 1e-8.
        const std::vector<float> likelyLogits { 2.0f, 1.0f, 1.5f };
        std::vector<float> logits(static_cast<size_t>(vocabulary), -30.0f);
        double total = 0;
        for (size_t i = 0; i < likelyLogits.size(); ++i) {
            logits[size_t(likely[qsizetype(i)])] = likelyLogits[i];
            total += std::exp(double(likelyLogits[i]));
        }
        GenerateParameters parameters;
        parameters.temperature = 1.0f;
        parameters.seed = 11;
        TokenSampler sampler(parameters);
        const mx::array array(logits.data(), { vocabulary }, mx::float32);
        constexpr int draws = 1000;
        std::vector<int> counts(likelyLogits.size());
        for (int draw = 0; draw < draws; ++draw) {
            const qsizetype index = likely.indexOf(sampler.next(array));
            QVERIFY(index >= 0);
            ++counts[size_t(index)];
        }
        for (size_t i = 0; i < counts.size(); ++i) {
            const double expected = std::exp(double(likelyLogits[i])) / total;
            QVERIFY2(std::abs(double(counts[i]) / draws - expected) < 0.05,
                qPrintable(QStringLiteral("token %1: %2 of %3 draws, expected a share of %4").arg(likely[qsizetype(i)]).arg(counts[i]).arg(draws).arg(expected)));
        }
    }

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

    // A draft checked against the logits gives the tokens the plain draw gives, in the same
    // shares: accepted with its probability, otherwise a token drawn from the others. A
    // chi-square over many draws at the app's temperature, the seed fixed.
    void checkedDraftsFollowTheSoftmax_data()
    {
        QTest::addColumn<int>("draft");
        QTest::addColumn<float>("topP");
        QTest::addColumn<QList<double>>("expected");
        const QList<double> shares { 0.4, 0.25, 0.15, 0.1, 0.05, 0.03, 0.02, 0.0 };
        QTest::newRow("the likeliest token") << 0 << 1.0f << shares;
        QTest::newRow("an unlikely token") << 5 << 1.0f << shares;
        QTest::newRow("a token that cannot come") << 7 << 1.0f << shares;
        QTest::newRow("top-p, a token inside the set") << 1 << 0.75f << QList<double> { 0.5, 0.3125, 0.1875, 0, 0, 0, 0, 0 };
        QTest::newRow("top-p, a token cut from the set") << 4 << 0.75f << QList<double> { 0.5, 0.3125, 0.1875, 0, 0, 0, 0, 0 };
    }
    void checkedDraftsFollowTheSoftmax()
    {
        QFETCH(int, draft);
        QFETCH(float, topP);
        QFETCH(QList<double>, expected);
        GenerateParameters parameters;
        parameters.temperature = 0.2f;
        parameters.topP = topP;
        parameters.seed = 5;
        // Logits whose softmax at the temperature gives the shares of the first row.
        const QList<double> shares { 0.4, 0.25, 0.15, 0.1, 0.05, 0.03, 0.02, 0.0 };
        std::vector<float> logits;
        for (double share : shares)
            logits.push_back(share > 0 ? float(0.2 * std::log(share)) : -1000.0f);
        const mx::array array(logits.data(), { int(logits.size()) }, mx::float32);
        TokenSampler sampler(parameters);
        constexpr int draws = 20000;
        std::vector<int> counts(logits.size());
        for (int draw = 0; draw < draws; ++draw)
            ++counts[size_t(sampler.check(array, draft))];
        double chiSquare = 0;
        int categories = 0;
        for (size_t token = 0; token < counts.size(); ++token) {
            const double share = expected[qsizetype(token)];
            if (share == 0) {
                QVERIFY2(counts[token] == 0, qPrintable(QStringLiteral("token %1 drawn %2 times").arg(token).arg(counts[token])));
                continue;
            }
            const double expectedCount = share * draws;
            chiSquare += (counts[token] - expectedCount) * (counts[token] - expectedCount) / expectedCount;
            ++categories;
        }
        // The 0.1 % points of chi-square by degrees of freedom (one less than the tokens).
        const double limits[] = { 10.83, 13.82, 16.27, 18.47, 20.52, 22.46 };
        QVERIFY(categories >= 2 && categories <= 7);
        QVERIFY2(chiSquare < limits[categories - 2], qPrintable(QStringLiteral("chi-square %1 over %2 tokens").arg(chiSquare).arg(categories)));
    }
};

QTEST_GUILESS_MAIN(tst_TokenSampler)
#include "tst_TokenSampler.moc"
