/*
 * Compares the hand-written kernels of the text model with the same computation in mlx's own
 * operations, then the whole model with itself and with stored logits. Inputs come from fixed
 * seeds, so a failure repeats. The arithmetic of the products is global state: a test that depends
 * on one sets it through ArithmeticScope, which restores the former choice. Model tests read small
 * generated models from temporary folders and compare logits as well as what the caches hold
 * afterwards.
 */
#include "GeneratedModel.h"
#include "TestFiles.h"

#include "Runtime/CausalAttention.h"
#include "Runtime/FloatMatmul.h"
#include "Runtime/GatedDelta.h"
#include "Runtime/IntegerMatmul.h"
#include "Runtime/MlxLanguageModel.h"
#include "Runtime/PanelMatmul.h"
#include "Runtime/QuantizedMatmul.h"
#include "Runtime/RowOps.h"
#include "Runtime/TextModel.h"
#include "Runtime/TileMatmul.h"

#include <mlx/mlx.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

namespace mx = mlx::core;

namespace {

// The key is built from the seed alone, so the same seed and shape give the same values on each
// call and in whatever order the tests run. Two arrays that must differ need different seeds.
mx::array randomArray(const mx::Shape& shape, uint64_t seed, float low = -1.0f, float high = 1.0f)
{
    return mx::random::uniform(low, high, shape, mx::float32, mx::random::key(seed));
}

// subtract broadcasts, so a small result does not prove equal shapes: a 1 x n array compares with
// an m x n one without complaint. Tests that care about the shape compare it separately.
float maxDifference(const mx::array& a, const mx::array& b)
{
    mx::array difference = mx::max(mx::abs(mx::subtract(a, b)));
    mx::eval(difference);
    return difference.item<float>();
}

// The recurrence written out with mlx's own operations, one token at a time.
std::pair<mx::array, mx::array> referenceGatedDelta(
    const mx::array& q, const mx::array& k, const mx::array& v, const mx::array& g, const mx::array& beta, mx::array state)
{
    // q and k are tokens x key heads x key size, v is tokens x value heads x value size, g and
    // beta are tokens x value heads, and the state is value heads x value size x key size.
    const int t = q.shape(0);
    // Several value heads can share a key head. With 2 key heads and 4 value heads each key head
    // is repeated twice in place, so value heads 0 and 1 use key head 0, and 2 and 3 use key head
    // 1. The value heads must be a multiple of the key heads.
    const int repeat = v.shape(1) / q.shape(1);
    const mx::array qs = mx::repeat(q, repeat, 1);
    const mx::array ks = mx::repeat(k, repeat, 1);
    std::vector<mx::array> ys;
    for (int i = 0; i < t; ++i) {
        // Takes token i of a three-axis array and drops the token axis, leaving heads x size.
        const auto row = [&](const mx::array& a) { return mx::squeeze(mx::slice(a, { i, 0, 0 }, { i + 1, a.shape(1), a.shape(2) }), 0); };
        // The two trailing axes of 1 let one gate per head scale that head's whole matrix; beta
        // below needs only one, as it scales a vector per head.
        const mx::array gi = mx::reshape(mx::slice(g, { i, 0 }, { i + 1, g.shape(1) }), { g.shape(1), 1, 1 });
        const mx::array bi = mx::reshape(mx::slice(beta, { i, 0 }, { i + 1, beta.shape(1) }), { beta.shape(1), 1 });
        const mx::array ki = mx::expand_dims(row(ks), 1);
        // The decay comes before the read, so the correction below is measured against the decayed
        // state and not against the one the previous token left.
        state = mx::multiply(state, gi);
        const mx::array read = mx::sum(mx::multiply(state, ki), -1);
        const mx::array delta = mx::multiply(mx::subtract(row(v), read), bi);
        // An outer product per head: ki is heads x 1 x key size and delta becomes heads x value
        // size x 1, so together they fill the state's shape.
        state = mx::add(state, mx::multiply(ki, mx::expand_dims(delta, -1)));
        // The output reads the state after the update, so a token sees what it has just written.
        // Reading before the update would shift each output by one token.
        ys.push_back(mx::sum(mx::multiply(state, mx::expand_dims(row(qs), 1)), -1));
    }
    return { mx::stack(ys, 0), state };
}

// The kernels of the products, each test run on all of them.
const std::pair<const char*, PanelMatmul::Kernel> kernels[] = { { "AVX2", PanelMatmul::Kernel::avx2 }, { "AVX-512", PanelMatmul::Kernel::avx512 } };
// The list may name kernels this processor cannot run; the tests ask supports() for each one and
// skip it if need be.
const std::pair<const char*, IntegerMatmul::Kernel> integerKernels[] = { { "AVX2", IntegerMatmul::Kernel::avx2 },
    { "AVX-VNNI", IntegerMatmul::Kernel::avxVnni }, { "AVX-512 VNNI", IntegerMatmul::Kernel::avx512Vnni } };

// Products of many rows of x (a prompt) and of few (a decoded token) in the given arithmetics
// until the end of the scope.
class ArithmeticScope {
public:
    // The current choices are saved in the initialisers, before the setters in the body replace
    // them. Naming only a prompt arithmetic also sets the decode to float32. A setter need not end
    // up with the requested arithmetic, so tests that rely on a special one read it back and skip
    // if it differs.
    explicit ArithmeticScope(PromptArithmetic prompt, DecodeArithmetic decode = DecodeArithmetic::float32)
        : m_prompt(promptArithmetic())
        , m_decode(decodeArithmetic())
    {
        setPromptArithmetic(prompt);
        setDecodeArithmetic(decode);
    }
    // Runs on every way out of a test, including the early returns of QSKIP and a failed QVERIFY,
    // so a test's choice does not leak into the next.
    ~ArithmeticScope()
    {
        setPromptArithmetic(m_prompt);
        setDecodeArithmetic(m_decode);
    }

private:
    const PromptArithmetic m_prompt;
    const DecodeArithmetic m_decode;
};

// x as the integer products see it: per row and group of 64, three int8 digits of its largest
// magnitude, each next one in `base`ths of what the one before left (254 for the prompt's, 128
// for the decode's).
mx::array roundedToInt8(const mx::array& x, float base)
{
    // With base 254 and a group whose largest magnitude is 1, the value 0.3 scales to 38.1. The
    // first digit is 38, the rest 0.1 * 254 = 25.4 gives 25, and its rest 0.4 * 254 = 101.6 gives
    // 102. Put together, 38 + (25 + 102 / 254) / 254 is about 38.10001, which divided by 127 is
    // 0.3 again to about seven digits.
    const int rows = x.shape(0);
    const int inputs = x.shape(1);
    // The reshape needs the number of inputs to be a multiple of 64.
    const mx::array groups = mx::reshape(x, { rows, inputs / 64, 64 });
    // The kept axis of length 1 lets each group's largest magnitude broadcast over its 64 values.
    const mx::array largest = mx::max(mx::abs(groups), -1, true);
    // A group of zeros has no largest magnitude to divide by. Its inverse is taken as 0, so its
    // digits and the result are 0 instead of NaN.
    const mx::array inverse = mx::where(mx::greater(largest, mx::array(0.0f)), mx::divide(mx::array(127.0f), largest), mx::array(0.0f));
    const mx::array scaled = mx::multiply(groups, inverse);
    const mx::array codes = mx::round(scaled);
    // Rounding leaves at most half a step, so the second digit stays within 127 for base 254 and
    // within 64 for base 128. Both fit an int8.
    const mx::array fraction = mx::multiply(mx::subtract(scaled, codes), mx::array(base));
    const mx::array residuals = mx::round(fraction);
    const mx::array thirds = mx::round(mx::multiply(mx::subtract(fraction, residuals), mx::array(base)));
    // Folds the digits back from the last to the first; the return line then undoes the scaling to
    // 127.
    const mx::array digits = mx::add(codes, mx::divide(mx::add(residuals, mx::divide(thirds, mx::array(base))), mx::array(base)));
    return mx::reshape(mx::multiply(digits, mx::divide(largest, mx::array(127.0f))), { rows, inputs });
}

// x as the 16-bit products see it: per row and group of 64, rounded to 32767ths of its largest
// magnitude.
mx::array roundedToInt16(const mx::array& x)
{
    // A value of 0.3 in a group with largest magnitude 1 scales to 9830.1, rounds to 9830 and
    // comes back as about 0.299997. The error is at most half a step, about 1.5e-5 of the group's
    // largest magnitude, which is why one large value coarsens its 63 neighbours.
    const int rows = x.shape(0);
    const int inputs = x.shape(1);
    const mx::array groups = mx::reshape(x, { rows, inputs / 64, 64 });
    const mx::array largest = mx::max(mx::abs(groups), -1, true);
    const mx::array inverse = mx::where(mx::greater(largest, mx::array(0.0f)), mx::divide(mx::array(32767.0f), largest), mx::array(0.0f));
    const mx::array words = mx::round(mx::multiply(groups, inverse));
    return mx::reshape(mx::multiply(words, mx::divide(largest, mx::array(32767.0f))), { rows, inputs });
}

// The arithmetic of a product in the tests below.
enum class Path { float32, int8Prompt, int16Prompt, int8Decode, int16Decode };

// The rows must stream their values in this order. The kernel travels as a plain int, because it
// stands for a PanelMatmul::Kernel in some rows and for an IntegerMatmul::Kernel in others; the
// test casts it to the right one.
void addProductColumns()
{
    QTest::addColumn<int>("kernel");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("outputs");
    QTest::addColumn<int>("inputs");
}

// Ids run 5, 42, 79 and so on, wrap at 600 (the 17th is 597, the 18th 34) and do not repeat within
// 600 tokens, as 37 and 600 share no factor. An offset starts the sequence 11 higher per unit. The
// model's vocabulary must hold 600 entries for every count to be accepted.
std::vector<int> someTokens(int count, int offset = 0)
{
    std::vector<int> tokens;
    for (int i = 0; i < count; ++i)
        tokens.push_back((i * 37 + offset * 11 + 5) % 600);
    return tokens;
}

} // namespace

// m_folder holds the default model, written once before the tests and only read by them. A test
// that needs another shape of model writes it into a folder of its own.
class tst_TextModel : public QObject {
    Q_OBJECT

    QTemporaryDir m_folder;

    // Opens the folder directly, without a hub client. Each call builds a separate model, so tests
    // share files but no loaded model.
    std::unique_ptr<MlxLanguageModel> load(const QString& directory)
    {
        return std::make_unique<MlxLanguageModel>(directory, ModelConfiguration { QStringLiteral("org/tiny"), QStringLiteral("main"), {} }, false);
    }

    // A tiny model with `valueHeads` DeltaNet value heads, written into `folder`.
    std::unique_ptr<MlxLanguageModel> loadWithValueHeads(const QTemporaryDir& folder, int valueHeads)
    {
        // The callers declare the folder before the model, so the model is destroyed first and its
        // files exist for as long as it does.
        GeneratedModel shape;
        shape.linearValueHeads = valueHeads;
        shape.write(folder.path());
        return load(folder.path());
    }

private Q_SLOTS:
    // Qt Test runs this before the other slots. The CPU becomes the default device so that the
    // references and the model's graph are computed there, whatever the machine has, and the
    // default model is written for the tests that load it.
    void initTestCase()
    {
        mx::set_default_device(mx::Device::cpu);
        GeneratedModel().write(m_folder.path());
    }

    // Inputs are multiples of 64 because the weights are quantised in groups of that size. Eight
    // and nine tokens sit on either side of the step from few rows to many, and outputs such as 7,
    // 65 and 33 leave a remainder after blocks of 8, 16 or 32.
    void quantizedProductMatchesDequantisedMatmul_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("outputs");
        QTest::addColumn<int>("inputs");
        QTest::newRow("one token") << 1 << 7 << 64;
        QTest::newRow("few tokens") << 3 << 130 << 192;
        QTest::newRow("eight tokens") << 8 << 65 << 128;
        QTest::newRow("nine tokens") << 9 << 33 << 64;
        QTest::newRow("a block and a rest") << 70 << 5 << 320;
        QTest::newRow("odd tokens over blocks") << 37 << 9 << 2048;
        QTest::newRow("whole tiles over blocks") << 12 << 48 << 576;
    }
    void quantizedProductMatchesDequantisedMatmul()
    {
        QFETCH(int, rows);
        QFETCH(int, outputs);
        QFETCH(int, inputs);
        // The integer arithmetics round x, which the reference here does not, so the tolerance of
        // 1e-4 only makes sense in float32.
        const ArithmeticScope arithmetic(PromptArithmetic::float32);
        // quantize returns the packed codes, the scales and the biases, in that order. Six bits
        // for each of 64 inputs make 48 bytes a group, so 320 inputs become 5 groups of twelve
        // 32-bit words and 5 scales and biases per output.
        const std::vector<mx::array> packed = mx::quantize(randomArray({ outputs, inputs }, 1), 64, 6);
        const mx::array x = randomArray({ rows, inputs }, 2);
        const mx::array ours = quantizedMatmul(x, packed[0], packed[1], packed[2]);
        // The reference multiplies by the dequantised weight, not by the original random one. Both
        // sides then carry the same loss from quantising, and the difference is only that of the
        // arithmetic.
        const mx::array reference = mx::matmul(x, mx::transpose(mx::dequantize(packed[0], packed[1], packed[2], 64, 6)));
        QCOMPARE(ours.shape(), reference.shape());
        QVERIFY2(maxDifference(ours, reference) < 1e-4f, qPrintable(QString::number(maxDifference(ours, reference))));
    }

    // Each kernel of the products on raw buffers (the decode step's): in float32, few rows of x
    // meet codes as they stream by and more rows go through panels; in int8, many rows of x give
    // exactly the product of x rounded to three int8 digits with the weight, biases included, and
    // so do few rows; in int16, many rows and few give that of x rounded to 16 bits. Tiles and
    // panels cut short, blocks of inputs and of groups; a row of zeros and one of a single large
    // value are the rounding's edge cases.
    void productKernelsMatchDequantisedMatmul_data()
    {
        // The first column says which Path a row takes, and so how its kernel column is to be
        // read: float32 rows hold a panel kernel, int8 prompt rows an integer kernel.
        QTest::addColumn<int>("arithmetic");
        addProductColumns();
        const int float32 = int(Path::float32);
        for (const auto& [name, kernel] : kernels) {
            QTest::addRow("%s, one token, one group", name) << float32 << int(kernel) << 1 << 7 << 64;
            QTest::addRow("%s, one token, many rows", name) << float32 << int(kernel) << 1 << 301 << 2048;
            QTest::addRow("%s, three tokens, odd groups", name) << float32 << int(kernel) << 3 << 33 << 192;
            QTest::addRow("%s, eight tokens", name) << float32 << int(kernel) << 8 << 65 << 320;
            QTest::addRow("%s, nine tokens", name) << float32 << int(kernel) << 9 << 17 << 128;
        }
        const int int8 = int(Path::int8Prompt);
        for (const auto& [name, kernel] : integerKernels) {
            QTest::addRow("%s int8, nine tokens", name) << int8 << int(kernel) << 9 << 17 << 128;
            QTest::addRow("%s int8, whole tiles", name) << int8 << int(kernel) << 24 << 32 << 64;
            QTest::addRow("%s int8, a block and a rest", name) << int8 << int(kernel) << 37 << 130 << 576;
            QTest::addRow("%s int8, the model's width", name) << int8 << int(kernel) << 13 << 48 << 2048;
        }
        // The remaining rows are not repeated for each kernel. The int16 prompt rows carry the
        // AVX2 panel kernel, which the test uses for its check of the processor and passes on to
        // the product.
        const int avx2 = int(PanelMatmul::Kernel::avx2);
        const int wordPrompt = int(Path::int16Prompt);
        QTest::newRow("int16 prompt, nine tokens") << wordPrompt << avx2 << 9 << 17 << 128;
        QTest::newRow("int16 prompt, whole tiles") << wordPrompt << avx2 << 12 << 32 << 64;
        QTest::newRow("int16 prompt, a block and a rest") << wordPrompt << avx2 << 37 << 130 << 576;
        QTest::newRow("int16 prompt, the model's width") << wordPrompt << avx2 << 13 << 48 << 2048;
        // 8320 inputs are 130 groups of 64. This is also the case where the tolerance widens, to
        // about 4e-4.
        QTest::newRow("int16 prompt, more inputs than a panel holds") << wordPrompt << avx2 << 9 << 20 << 8192 + 128;
        const int decode = int(Path::int8Decode);
        // The decode rows pass the best panel kernel, so the support check asks for one this
        // processor has; whether the decode arithmetic itself is available is tested separately.
        const int best = int(PanelMatmul::bestKernel());
        QTest::newRow("int8 decode, one token, one group") << decode << best << 1 << 7 << 64;
        QTest::newRow("int8 decode, one token, the model's width") << decode << best << 1 << 301 << 2048;
        QTest::newRow("int8 decode, three tokens, odd groups") << decode << best << 3 << 33 << 192;
        QTest::newRow("int8 decode, eight tokens, blocks of groups and a rest") << decode << best << 8 << 65 << 64 * 37;
        const int words = int(Path::int16Decode);
        QTest::newRow("int16 decode, one token, one group") << words << best << 1 << 7 << 64;
        QTest::newRow("int16 decode, one token, the model's width") << words << best << 1 << 301 << 2048;
        QTest::newRow("int16 decode, three tokens, odd groups") << words << best << 3 << 33 << 192;
        QTest::newRow("int16 decode, eight tokens, blocks of groups and a rest") << words << best << 8 << 65 << 64 * 37;
    }
    void productKernelsMatchDequantisedMatmul()
    {
        QFETCH(int, arithmetic);
        QFETCH(int, kernel);
        QFETCH(int, rows);
        QFETCH(int, outputs);
        QFETCH(int, inputs);
        // These flags choose the scope, the kernels and the rounding of the reference. `words`
        // covers both 16-bit paths, since the prompt and the decode round x alike there, while the
        // two int8 paths differ in their base.
        const bool integer = Path(arithmetic) == Path::int8Prompt;
        const bool decode = Path(arithmetic) == Path::int8Decode;
        const bool wordPrompt = Path(arithmetic) == Path::int16Prompt;
        const bool words = wordPrompt || Path(arithmetic) == Path::int16Decode;
        // The same int means different kernels in the two enumerations, so it must be checked
        // against the one its path belongs to.
        if (integer ? !IntegerMatmul::supports(IntegerMatmul::Kernel(kernel)) : !PanelMatmul::supports(PanelMatmul::Kernel(kernel)))
            QSKIP("the processor lacks these instructions");
        // An int16 prompt row asks for the int16 decode as well, while an int8 prompt row leaves
        // the decode in float32.
        const DecodeArithmetic decodePath = decode ? DecodeArithmetic::int8 : words ? DecodeArithmetic::int16 : DecodeArithmetic::float32;
        const ArithmeticScope scope { integer ? PromptArithmetic::int8 : wordPrompt ? PromptArithmetic::int16 : PromptArithmetic::float32, decodePath };
        // The scope is asked what it really got: without this check an unsupported decode would be
        // compared with a reference rounded for another arithmetic.
        if (decodeArithmetic() != decodePath)
            QSKIP("the processor lacks AVX-512 VNNI or VBMI, or AVX2");
        const std::vector<mx::array> packed = mx::quantize(randomArray({ outputs, inputs }, 3), 64, 6);
        const QuantizedWeight weight { packed[0], packed[1], packed[2] };
        mx::array x = randomArray({ rows, inputs }, 4);
        // Row 0 is all zeros, row 1 holds a single 50 in column 3, and the other rows - 2 are
        // random, so the count stays the same. With one row there is no room for the special ones,
        // and x stays random.
        if (rows > 2) {
            x = mx::concatenate({ mx::zeros({ 1, inputs }), mx::multiply(mx::array(50.0f), mx::eye(1, inputs, 3, mx::float32)),
                                    randomArray({ rows - 2, inputs }, 4) },
                0);
        }
        // mlx arrays are lazy. The call below takes raw pointers, and data() has nothing to point
        // at until the arrays are evaluated.
        mx::eval(x, weight.weight, weight.scales, weight.biases);
        std::vector<float> out(size_t(rows) * size_t(outputs));
        // This overload writes rows x outputs floats into the caller's buffer. Only the kernel
        // under test comes from the row; the other argument gets the best one, because its int
        // would belong to the wrong enumeration.
        quantizedMatmuls(x.data<float>(), rows, inputs, { { weight, out.data() } },
            integer ? PanelMatmul::bestKernel() : PanelMatmul::Kernel(kernel),
            integer ? IntegerMatmul::Kernel(kernel) : IntegerMatmul::bestKernel());
        const mx::array ours(out.data(), { rows, outputs }, mx::float32);
        // The reference rounds x just as the path does. The integer products can thus be held to a
        // float32 tolerance, and a wrong digit or scale is not excused as rounding.
        const mx::array rounded = words ? roundedToInt16(x) : integer || decode ? roundedToInt8(x, integer ? 254.0f : 128.0f) : x;
        const mx::array reference = mx::matmul(rounded, mx::transpose(mx::dequantize(packed[0], packed[1], packed[2], 64, 6)));
        // Sums in float32 drift further from each other the more inputs they add up.
        const float difference = maxDifference(ours, reference);
        // Up to 2048 inputs the limit is 1e-4; beyond that it grows in proportion, to about 4.1e-4
        // for 8320.
        QVERIFY2(difference < 1e-4f * std::max(1.0f, float(inputs) / 2048.0f), qPrintable(QString::number(difference)));
    }

    // Scales and biases kept in bfloat16, as the hub's files have them, give every path the
    // product of the same values in float32.
    void bfloat16ParametersMatchFloat32_data()
    {
        // Nine rows and more exercise the prompt's products, fewer the decode's, so each row of
        // data names the arithmetic that matters and leaves the other in float32.
        QTest::addColumn<int>("arithmetic");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("decode");
        const int float32 = int(DecodeArithmetic::float32);
        QTest::newRow("one token") << int(PromptArithmetic::float32) << 1 << float32;
        QTest::newRow("few tokens") << int(PromptArithmetic::float32) << 5 << float32;
        QTest::newRow("float32 panels") << int(PromptArithmetic::float32) << 9 << float32;
        QTest::newRow("int8") << int(PromptArithmetic::int8) << 9 << float32;
        QTest::newRow("int16") << int(PromptArithmetic::int16) << 9 << float32;
        QTest::newRow("bfloat16 tiles") << int(PromptArithmetic::bfloat16Tiles) << 37 << float32;
        QTest::newRow("int8 decode") << int(PromptArithmetic::float32) << 3 << int(DecodeArithmetic::int8);
        QTest::newRow("int16 decode") << int(PromptArithmetic::float32) << 3 << int(DecodeArithmetic::int16);
    }
    void bfloat16ParametersMatchFloat32()
    {
        QFETCH(int, arithmetic);
        QFETCH(int, rows);
        QFETCH(int, decode);
        const ArithmeticScope scope { PromptArithmetic(arithmetic), DecodeArithmetic(decode) };
        // Either setter may have settled on something else, so both are read back. Otherwise two
        // runs of the same fallback would agree and prove nothing about the path named.
        if (promptArithmetic() != PromptArithmetic(arithmetic) || decodeArithmetic() != DecodeArithmetic(decode))
            QSKIP("the processor lacks the instructions");
        const std::vector<mx::array> packed = mx::quantize(randomArray({ 70, 576 }, 44), 64, 6);
        // The parameters are rounded to bfloat16 first and the reference widens those rounded
        // values. Starting it from the original float32 ones would compare two different weights.
        const mx::array scales = mx::astype(packed[1], mx::bfloat16);
        const mx::array biases = mx::astype(packed[2], mx::bfloat16);
        const mx::array x = randomArray({ rows, 576 }, 45);
        const mx::array ours = quantizedMatmul(x, packed[0], scales, biases);
        const mx::array reference = quantizedMatmul(x, packed[0], mx::astype(scales, mx::float32), mx::astype(biases, mx::float32));
        QVERIFY2(maxDifference(ours, reference) < 1e-5f, qPrintable(QString::number(maxDifference(ours, reference))));
        const QuantizedWeight weight { packed[0], scales, biases };
        std::vector<float> row(576);
        // Row 69 is the last of 70, so a wrong stride over codes or scales shows up here. It
        // writes 576 floats, one per input.
        dequantizeRow(weight, 69, row.data());
        const mx::array expected = mx::dequantize(packed[0], mx::astype(scales, mx::float32), mx::astype(biases, mx::float32), 64, 6);
        // Widening bfloat16 loses nothing, so a single dequantised row has to match mlx exactly
        // and no tolerance is given.
        QVERIFY(maxDifference(mx::array(row.data(), { 1, 576 }, mx::float32), mx::slice(expected, { 69, 0 }, { 70, 576 })) == 0.0f);
    }

    // Many rows of x on the matrix tiles: as near the float32 product as 16 bits of x allow;
    // passes and panels cut short (a panel of 16 rows, as the DeltaNet gates have), blocks of
    // inputs.
    void tileProductMatchesDequantisedMatmul_data()
    {
        // 16 outputs fill one panel of 16 rows, 64 divide evenly, and 130 and 17 leave two rows
        // and one row over. The inputs remain multiples of 64 for the quantised groups.
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("outputs");
        QTest::addColumn<int>("inputs");
        QTest::newRow("nine tokens, half a panel") << 9 << 16 << 128;
        QTest::newRow("whole passes and panels") << 64 << 64 << 64;
        QTest::newRow("a block and a rest") << 37 << 130 << 576;
        QTest::newRow("the model's width") << 45 << 17 << 2048;
    }
    void tileProductMatchesDequantisedMatmul()
    {
        QFETCH(int, rows);
        QFETCH(int, outputs);
        QFETCH(int, inputs);
        if (!TileMatmul::available())
            QSKIP("the processor has no matrix tiles");
        // Set only after the processor is known to have tiles, so the product below is meant to
        // take that path.
        const ArithmeticScope arithmetic(PromptArithmetic::bfloat16Tiles);
        const std::vector<mx::array> packed = mx::quantize(randomArray({ outputs, inputs }, 42), 64, 6);
        // One row of zeros and one of a single large value.
        const mx::array x = mx::concatenate({ mx::zeros({ 1, inputs }), mx::multiply(mx::array(50.0f), mx::eye(1, inputs, 3, mx::float32)),
                                                randomArray({ rows - 2, inputs }, 43) },
            0);
        // Goes through the general entry point, so the choice of the tiles from the arithmetic and
        // the row count is tested along with the kernel.
        const mx::array ours = quantizedMatmul(x, packed[0], packed[1], packed[2]);
        const mx::array reference = mx::matmul(x, mx::transpose(mx::dequantize(packed[0], packed[1], packed[2], 64, 6)));
        QCOMPARE(ours.shape(), reference.shape());
        // The reference keeps x unrounded, unlike the one for the integer kernels, so the limit is
        // ten times wider to take in the tiles' rounding of x, including that of the row with the
        // 50.
        QVERIFY2(maxDifference(ours, reference) < 1e-3f, qPrintable(QString::number(maxDifference(ours, reference))));
    }

    // A bfloat16 weight (the vision tower's) goes to the matrix tiles from nine rows of x on,
    // where the processor has them; inputs in groups of 64 there.
    void floatProductMatchesMlxMatmul_data()
    {
        // 300 inputs are four groups of 64 and 44 over, while 512 and 1536 are 8 and 24 whole
        // groups. The single row with 7 inputs is shorter than any vector loop would like.
        QTest::addColumn<bool>("bfloat16");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("outputs");
        QTest::addColumn<int>("inputs");
        for (const bool bfloat16 : { false, true }) {
            const char* type = bfloat16 ? "bfloat16" : "float32";
            QTest::addRow("%s, one row", type) << bfloat16 << 1 << 5 << 7;
            QTest::addRow("%s, edges everywhere", type) << bfloat16 << 13 << 37 << 300;
            QTest::addRow("%s, whole tiles", type) << bfloat16 << 12 << 32 << 512;
        }
        QTest::newRow("bfloat16, tiles cut short over blocks") << true << 45 << 70 << 1536;
    }
    void floatProductMatchesMlxMatmul()
    {
        QFETCH(bool, bfloat16);
        QFETCH(int, rows);
        QFETCH(int, outputs);
        QFETCH(int, inputs);
        const mx::array x = randomArray({ rows, inputs }, 30);
        mx::array w = randomArray({ outputs, inputs }, 31);
        // w is rounded before either product sees it, and the reference widens the rounded values
        // again. The loss from float32 to bfloat16 is therefore on both sides and does not count
        // as a difference.
        if (bfloat16)
            w = mx::astype(w, mx::bfloat16);
        const float difference = maxDifference(floatMatmul(x, w), mx::matmul(x, mx::transpose(mx::astype(w, mx::float32))));
        // On the tiles x keeps 16 bits of each value (two bfloat16 parts), as the prompt's products do.
        QVERIFY2(difference < (bfloat16 ? 1e-3f : 1e-4f), qPrintable(QString::number(difference)));
    }

    void panelKernelsMatchMlxMatmul_data()
    {
        addProductColumns();
        // 37 outputs and 300 inputs end in partial panels and vectors; 32 outputs and 576 inputs
        // divide evenly but are long enough to run over a block.
        for (const auto& [name, kernel] : kernels) {
            QTest::addRow("%s, edges", name) << int(kernel) << 13 << 37 << 300;
            QTest::addRow("%s, whole tiles over blocks", name) << int(kernel) << 24 << 32 << 576;
        }
    }
    void panelKernelsMatchMlxMatmul()
    {
        QFETCH(int, kernel);
        QFETCH(int, rows);
        QFETCH(int, outputs);
        QFETCH(int, inputs);
        if (!PanelMatmul::supports(PanelMatmul::Kernel(kernel)))
            QSKIP("the processor lacks these instructions");
        mx::array x = randomArray({ rows, inputs }, 32);
        mx::array w = randomArray({ outputs, inputs }, 33);
        // Both arrays are read through raw pointers, x by the kernel and w inside the packing
        // function, so they must be evaluated first.
        mx::eval(x, w);
        std::vector<float> out(size_t(rows) * size_t(outputs));
        // Asks for all panels in one call, from 0 up to the number that cover the outputs. The
        // kernel does not know the weight's format: it calls the function below to have each
        // stretch of a panel written out as floats.
        PanelMatmul::multiply({ x.data<float>(), out.data(), rows, outputs, inputs }, 0, PanelMatmul::panels(outputs),
            [&](int row, int count, int begin, int depth, float* panel) {
                // A panel is stored column by column: for each input come panelWidth neighbouring
                // values, one per weight row. `count` is how many rows really exist. If only 5
                // remain, slots 5 and up of each column are zero, so the kernel can run at full
                // width without reading past the weight. `begin` and `depth` pick the stretch of
                // inputs, and c counts from its start.
                for (int r = 0; r < PanelMatmul::panelWidth; ++r)
                    for (int c = 0; c < depth; ++c)
                        panel[c * PanelMatmul::panelWidth + r] = r < count ? w.data<float>()[size_t(row + r) * size_t(inputs) + size_t(begin + c)] : 0.0f;
            },
            PanelMatmul::Kernel(kernel));
        const mx::array ours(out.data(), { rows, outputs }, mx::float32);
        QVERIFY(maxDifference(ours, mx::matmul(x, mx::transpose(w))) < 1e-4f);
    }

    void groupedProductsMatchSingleProducts_data()
    {
        QTest::addColumn<int>("rows");
        // One row takes the decode's products and twenty the prompt's, so grouping is tested in
        // both.
        QTest::newRow("decode") << 1;
        QTest::newRow("prefill") << 20;
    }
    void groupedProductsMatchSingleProducts()
    {
        QFETCH(int, rows);
        const int inputs = 128;
        const mx::array x = randomArray({ rows, inputs }, 20);
        std::vector<QuantizedWeight> weights;
        // Widths of 7, 64 and 16 put a narrow weight before a wide one, so an output offset
        // carried from one product into the next would show. The seeds 28, 85 and 37 keep the
        // weights distinct.
        for (int outputs : { 7, 64, 16 }) {
            const std::vector<mx::array> packed = mx::quantize(randomArray({ outputs, inputs }, uint64_t(21 + outputs)), 64, 6);
            weights.push_back({ packed[0], packed[1], packed[2] });
        }
        // No scope is set: both sides run in whatever arithmetic is current, so they round x alike
        // and may be held to 1e-5.
        const std::vector<mx::array> grouped = quantizedMatmuls(x, weights);
        QCOMPARE(grouped.size(), weights.size());
        for (size_t i = 0; i < weights.size(); ++i) {
            const mx::array single = quantizedMatmul(x, weights[i].weight, weights[i].scales, weights[i].biases);
            QCOMPARE(grouped[i].shape(), single.shape());
            QVERIFY(maxDifference(grouped[i], single) < 1e-5f);
        }
    }

    // The rows of a decode step come out bit for bit as each row alone, in each decode arithmetic
    // (int8 tiles: the rows together on the matrix tiles, each alone in vectors): weight rows short
    // of the kernels' blocks and tiles, groups short of a block and past one, two products of
    // different widths at once, parameters in bfloat16; a row of zeros and one of a single large
    // value among the rows.
    void decodeRowsEqualEachRowAlone_data()
    {
        // 5, 19, 37 and 3 groups of 64 inputs vary how the groups split into blocks, and 16 and 17
        // rows lie on either side of a full set of sixteen.
        QTest::addColumn<int>("arithmetic");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("inputs");
        QTest::addColumn<bool>("bfloat16");
        for (const auto& [name, arithmetic] : { std::pair { "int8 tiles", DecodeArithmetic::int8Tiles }, std::pair { "int8", DecodeArithmetic::int8 },
                 std::pair { "int16", DecodeArithmetic::int16 }, std::pair { "float32", DecodeArithmetic::float32 } }) {
            QTest::addRow("%s, two rows, five groups", name) << int(arithmetic) << 2 << 64 * 5 << false;
            QTest::addRow("%s, nine rows, a block of groups and a rest", name) << int(arithmetic) << 9 << 64 * 19 << false;
            QTest::addRow("%s, nine rows, bfloat16 parameters", name) << int(arithmetic) << 9 << 64 * 19 << true;
            QTest::addRow("%s, sixteen rows", name) << int(arithmetic) << 16 << 64 * 37 << false;
            QTest::addRow("%s, seventeen rows", name) << int(arithmetic) << 17 << 64 * 3 << false;
        }
    }
    void decodeRowsEqualEachRowAlone()
    {
        QFETCH(int, arithmetic);
        QFETCH(int, rows);
        QFETCH(int, inputs);
        QFETCH(bool, bfloat16);
        // Passing the current prompt arithmetic back in leaves it as it was; only the decode's
        // changes.
        const ArithmeticScope scope { promptArithmetic(), DecodeArithmetic(arithmetic) };
        if (decodeArithmetic() != DecodeArithmetic(arithmetic))
            QSKIP("the processor lacks this arithmetic's instructions");
        std::vector<QuantizedWeight> weights;
        for (int outputs : { 301, 19 }) {
            std::vector<mx::array> packed = mx::quantize(randomArray({ outputs, inputs }, uint64_t(60 + outputs)), 64, 6);
            if (bfloat16) {
                packed[1] = mx::astype(packed[1], mx::bfloat16);
                packed[2] = mx::astype(packed[2], mx::bfloat16);
            }
            // decodeMatmuls works on raw buffers, so the codes and parameters are evaluated before
            // they are handed over, as x is below.
            mx::eval(packed);
            weights.push_back({ packed[0], packed[1], packed[2] });
        }
        // The zero row and the row with a single 50 stand next to random ones. A scale taken over
        // several rows instead of each row alone would change their neighbours' bits.
        const mx::array x = mx::concatenate(
            { mx::zeros({ 1, inputs }), mx::multiply(mx::array(50.0f), mx::eye(1, inputs, 3, mx::float32)), randomArray({ rows - 2, inputs }, 61) }, 0);
        mx::eval(x);
        // Multiplies `count` rows starting at `first` with both weights and returns one buffer per
        // weight, laid out count x outputs. The out pointers refer to the vectors in `outs`, so
        // that list is filled completely before the products are listed.
        const auto products = [&](int first, int count) {
            std::vector<std::vector<float>> outs;
            std::vector<QuantizedProduct> list;
            for (const QuantizedWeight& weight : weights)
                outs.emplace_back(size_t(count) * size_t(weight.weight.shape(0)));
            for (size_t i = 0; i < weights.size(); ++i)
                list.push_back({ weights[i], outs[i].data() });
            // Calls the decode's products directly instead of going through quantizedMatmul, so
            // the number of rows does not enter into a choice between prompt and decode.
            decodeMatmuls(x.data<float>() + size_t(first) * size_t(inputs), count, inputs, list);
            return outs;
        };
        const std::vector<std::vector<float>> together = products(0, rows);
        for (int row = 0; row < rows; ++row) {
            const std::vector<std::vector<float>> alone = products(row, 1);
            for (size_t i = 0; i < weights.size(); ++i) {
                const size_t outputs = alone[i].size();
                // Compares bytes, so even a zero of the other sign fails. The row's results start
                // at row * outputs: row 2 of the 301 wide product begins at float 602.
                QVERIFY2(std::memcmp(alone[i].data(), together[i].data() + size_t(row) * outputs, outputs * sizeof(float)) == 0,
                    qPrintable(QStringLiteral("row %1 of product %2").arg(row).arg(i)));
            }
        }
    }

    // A sequence runs blocks of value rows (16 or 8, the rest row by row), one token row by row.
    void recurrenceMatchesTheStepByStepRule_data()
    {
        // The value size is the number of state rows per head: 24 is a block of 16 and one of 8,
        // 32 two blocks of 16. Key size 12 is not a multiple of 8, and 1 key head with 3 value
        // heads tests the sharing.
        QTest::addColumn<int>("tokens");
        QTest::addColumn<int>("keyHeads");
        QTest::addColumn<int>("valueHeads");
        QTest::addColumn<int>("keyDim");
        QTest::addColumn<int>("valueDim");
        QTest::newRow("one token") << 1 << 2 << 2 << 32 << 8;
        QTest::newRow("sequence") << 9 << 2 << 2 << 32 << 8;
        QTest::newRow("shared key heads") << 5 << 1 << 3 << 16 << 8;
        QTest::newRow("odd key size") << 4 << 2 << 4 << 12 << 8;
        QTest::newRow("blocks of rows") << 7 << 2 << 4 << 32 << 32;
        QTest::newRow("blocks and a rest") << 6 << 1 << 2 << 32 << 24;
        QTest::newRow("one token, blocks") << 1 << 2 << 2 << 32 << 32;
    }
    void recurrenceMatchesTheStepByStepRule()
    {
        QFETCH(int, tokens);
        QFETCH(int, keyHeads);
        QFETCH(int, valueHeads);
        QFETCH(int, keyDim);
        QFETCH(int, valueDim);
        const mx::array q = randomArray({ tokens, keyHeads, keyDim }, 3);
        // Small keys keep the recurrence stable. After the division a key's squared length is at
        // most 1 / keyDim, so an update moves the state gently. With entries up to 1 and 32 of
        // them it would average about 10.7, each step could overshoot its target many times over,
        // and no fixed tolerance would hold.
        const mx::array k = mx::divide(randomArray({ tokens, keyHeads, keyDim }, 4), mx::array(float(keyDim)));
        const mx::array v = randomArray({ tokens, valueHeads, valueDim }, 5);
        const mx::array g = randomArray({ tokens, valueHeads }, 6, 0.5f, 1.0f);
        const mx::array beta = randomArray({ tokens, valueHeads }, 7, 0.0f, 1.0f);
        const mx::array state = randomArray({ valueHeads, valueDim, keyDim }, 8);
        // Both versions start from the same random state, so the first token already has something
        // to decay and to read.
        auto [y, next] = gatedDelta(q, k, v, g, beta, state);
        auto [expectedY, expectedState] = referenceGatedDelta(q, k, v, g, beta, state);
        QVERIFY(maxDifference(y, expectedY) < 1e-4f);
        // The final state is checked as well as the outputs: an error in the last token's write
        // beyond what its output reads would otherwise appear only in a later call.
        QVERIFY(maxDifference(next, expectedState) < 1e-4f);
    }

    void attentionMatchesMlxAttention_data()
    {
        // Heads and key heads differ in most rows, so groups of queries share keys. Positions
        // beyond the number of queries stand for what a cache already holds.
        QTest::addColumn<int>("queries");
        QTest::addColumn<int>("positions");
        QTest::addColumn<int>("heads");
        QTest::addColumn<int>("keyHeads");
        QTest::addColumn<int>("dim");
        QTest::newRow("one query over a cache") << 1 << 7 << 4 << 2 << 16;
        QTest::newRow("prompt") << 5 << 5 << 2 << 1 << 64;
        QTest::newRow("chunk after a cache") << 3 << 10 << 3 << 3 << 24;
        QTest::newRow("odd size") << 2 << 6 << 2 << 1 << 12;
        QTest::newRow("every query sees every key") << 6 << 6 << 2 << 2 << 16;
    }
    void attentionMatchesMlxAttention()
    {
        QFETCH(int, queries);
        QFETCH(int, positions);
        QFETCH(int, heads);
        QFETCH(int, keyHeads);
        QFETCH(int, dim);
        const mx::array q = randomArray({ heads, queries, dim }, 9);
        const mx::array k = randomArray({ keyHeads, positions, dim }, 10);
        const mx::array v = randomArray({ keyHeads, positions, dim }, 11);
        const float scale = 0.7f;
        // The mask is derived from the row's name, so renaming that row in the data would silently
        // turn it into a causal case.
        const bool causal = QTest::currentDataTag() != QLatin1String("every query sees every key");
        const mx::array ours = causalAttention(q, k, v, scale, causal);
        // mlx wants a leading batch axis, which causalAttention does without; it is added here and
        // squeezed away from the result.
        const auto batch = [](const mx::array& a) { return mx::expand_dims(a, 0); };
        // Under the causal mask the queries are the last positions: with 3 queries over 10 keys
        // the first sees 8, the second 9 and the third all 10. A lone query sees everything, so it
        // needs no mask.
        const mx::array reference = mx::squeeze(mx::fast::scaled_dot_product_attention(
            batch(q), batch(k), batch(v), scale, queries > 1 && causal ? "causal" : ""), 0);
        QVERIFY(maxDifference(ours, reference) < 1e-5f);
    }

    void lastPositionMatchesMlxAttention_data()
    {
        QTest::addColumn<int>("positions");
        QTest::addColumn<int>("capacity");
        QTest::addColumn<int>("heads");
        QTest::addColumn<int>("keyHeads");
        QTest::addColumn<int>("dim");
        // Capacity is how many positions the buffers have room for, and positions how many of them
        // are filled: 7 of 10, 700 of 768, and a cache that is exactly full.
        QTest::newRow("short cache") << 7 << 10 << 4 << 2 << 16;
        QTest::newRow("long cache, ranges of positions") << 700 << 768 << 8 << 2 << 32;
        QTest::newRow("long cache, odd size, one key head") << 301 << 301 << 3 << 1 << 12;
    }
    // The decode step's attention on a cache with room for more positions.
    void lastPositionMatchesMlxAttention()
    {
        QFETCH(int, positions);
        QFETCH(int, capacity);
        QFETCH(int, heads);
        QFETCH(int, keyHeads);
        QFETCH(int, dim);
        const mx::array q = randomArray({ heads, 1, dim }, 12);
        const mx::array k = randomArray({ keyHeads, capacity, dim }, 13);
        const mx::array v = randomArray({ keyHeads, capacity, dim }, 14);
        mx::eval(q, k, v);
        const float scale = 0.7f;
        std::vector<float> out(size_t(heads) * size_t(dim));
        // The capacity is the distance from one key head to the next in the raw buffers, while
        // only the first `positions` of each head may be attended to. Mixing the two up goes
        // unnoticed just when the cache is full.
        attendLast(q.data<float>(), k.data<float>(), v.data<float>(), out.data(), heads, keyHeads, positions, capacity, dim, scale);
        const auto batch = [&](const mx::array& a) {
            // The reference sees only the filled positions. The rest of the buffer holds random
            // values, not zeros, so reading beyond them changes the result. The minimum leaves q
            // alone, whose second axis is 1.
            return mx::expand_dims(mx::slice(a, { 0, 0, 0 }, { a.shape(0), std::min(positions, a.shape(1)), dim }), 0);
        };
        const mx::array reference = mx::squeeze(mx::fast::scaled_dot_product_attention(batch(q), batch(k), batch(v), scale, ""), 0);
        QVERIFY(maxDifference(mx::array(out.data(), { heads, 1, dim }, mx::float32), reference) < 1e-5f);
    }

    void rowOperationsMatchMlxOperations()
    {
        const mx::array x = randomArray({ 5, 24 }, 12);
        const mx::array gate = randomArray({ 5, 24 }, 13);
        const mx::array weight = randomArray({ 24 }, 14);
        const auto silu = [](const mx::array& a) { return mx::multiply(a, mx::sigmoid(a)); };
        // The three calls cover the norm with a weight, the norm without one but with a factor of
        // 0.5, and the norm multiplied by the silu of a gate in the same pass.
        QVERIFY(maxDifference(rmsNorm(x, weight, 1e-6f), mx::fast::rms_norm(x, weight, 1e-6f)) < 1e-5f);
        QVERIFY(maxDifference(rmsNorm(x, std::nullopt, 1e-3f, 0.5f), mx::multiply(mx::array(0.5f), mx::fast::rms_norm(x, std::nullopt, 1e-3f))) < 1e-5f);
        QVERIFY(maxDifference(rmsNorm(x, weight, 1e-6f, 1.0f, gate), mx::multiply(mx::fast::rms_norm(x, weight, 1e-6f), silu(gate))) < 1e-5f);
        QVERIFY(maxDifference(swiglu(gate, x), mx::multiply(silu(gate), x)) < 1e-5f);
        const mx::array bias = randomArray({ 24 }, 17);
        QVERIFY(maxDifference(layerNorm(x, weight, bias, 1e-6f), mx::fast::layer_norm(x, weight, bias, 1e-6f)) < 1e-5f);
        // biasGelu adds the bias before the activation, so both references start from the sum. Its
        // flag chooses between the tanh approximation and the exact form with erf.
        const mx::array biased = mx::add(x, bias);
        const mx::array cube = mx::multiply(mx::multiply(biased, biased), biased);
        // The factor 0.7978845608 is the square root of 2 / pi, and the 0.70710678 below is 1 /
        // sqrt(2); both belong to the usual definitions of GELU.
        const mx::array tanhGelu = mx::multiply(mx::multiply(mx::array(0.5f), biased),
            mx::add(mx::array(1.0f), mx::tanh(mx::multiply(mx::array(0.7978845608f), mx::add(biased, mx::multiply(mx::array(0.044715f), cube))))));
        const mx::array erfGelu = mx::multiply(mx::multiply(mx::array(0.5f), biased), mx::add(mx::array(1.0f), mx::erf(mx::multiply(biased, mx::array(0.70710678f)))));
        QVERIFY(maxDifference(biasGelu(x, bias, true), tanhGelu) < 1e-5f);
        QVERIFY(maxDifference(biasGelu(x, bias, false), erfGelu) < 1e-5f);
        // Three taps over two tokens after a window of two rows.
        const mx::array input = randomArray({ 4, 24 }, 15);
        const mx::array taps = randomArray({ 3, 24 }, 16);
        mx::array expected = mx::zeros({ 2, 24 });
        // Output t is the sum of input row t + j times tap j, each column on its own. Token 0 uses
        // rows 0, 1 and 2, and token 1 uses rows 1, 2 and 3, so the last tap always meets the
        // newest row.
        for (int j = 0; j < 3; ++j)
            expected = mx::add(expected, mx::multiply(mx::slice(input, { j, 0 }, { j + 2, 24 }), mx::slice(taps, { j, 0 }, { j + 1, 24 })));
        const mx::array tokens = mx::slice(input, { 2, 0 }, { 4, 24 });
        // Rows 0 and 1 go in as the window left by earlier tokens, rows 2 and 3 as the new tokens.
        // The silu is applied after the sum.
        QVERIFY(maxDifference(convolveSilu(mx::slice(input, { 0, 0 }, { 2, 24 }), tokens, taps), silu(expected)) < 1e-5f);
    }

    // The attention's and the recurrence's head operations against mlx's own: three heads of
    // eight values at a stride of twelve, from column four of 40; rows not a multiple of a vector.
    void headOperationsMatchMlxOperations_data()
    {
        QTest::addColumn<bool>("rotated");
        QTest::addColumn<bool>("byHead");
        QTest::newRow("normed, token rows") << false << false;
        QTest::newRow("normed, head rows") << false << true;
        QTest::newRow("normed and turned, head rows") << true << true;
    }

    void headOperationsMatchMlxOperations()
    {
        QFETCH(bool, rotated);
        QFETCH(bool, byHead);
        // The heads cover columns 4 to 11, 16 to 23 and 28 to 35. The four columns between them
        // belong to no head, so a kernel that ignores the stride picks up foreign values.
        const int t = 5, heads = 3, dim = 8, begin = 4, stride = 12;
        const mx::array x = randomArray({ t, 40 }, 21);
        const mx::array weight = randomArray({ dim }, 22);
        std::vector<mx::array> parts;
        for (int h = 0; h < heads; ++h)
            parts.push_back(mx::slice(x, { 0, begin + h * stride }, { t, begin + h * stride + dim }));
        // Stacking gives heads x tokens x size, so the norm runs over the eight values of one head
        // and not over a whole row.
        mx::array expected = mx::multiply(mx::array(0.5f), mx::fast::rms_norm(mx::stack(parts, 0), weight, 1e-6f));
        std::optional<HeadRotation> rotation;
        if (rotated) {
            // Only the first 4 of the 8 values are turned, with base 10000 and the first token at
            // position 7; rope leaves the other four as they are.
            rotation = HeadRotation { 4, 10000.0f, 7 };
            expected = mx::fast::rope(expected, 4, false, 10000.0f, 1.0f, 7);
        }
        // Laid out by token, the three heads lie side by side in each row: 5 x 24 instead of 3 x 5
        // x 8.
        if (!byHead)
            expected = mx::reshape(mx::transpose(expected, { 1, 0, 2 }), { t, heads * dim });
        const mx::array ours = normedHeads(x, begin, stride, heads, dim, weight, 1e-6f, 0.5f, rotation, byHead);
        QCOMPARE(ours.shape(), expected.shape());
        QVERIFY2(maxDifference(ours, expected) < 1e-5f, qPrintable(QString::number(maxDifference(ours, expected))));

        // The merge reads the same heads of x as gates.
        const mx::array attended = randomArray({ heads, t, dim }, 23);
        // The gates are the raw heads of x, neither normed nor turned, brought into token rows to
        // line up with the merged attention.
        const mx::array gates = mx::reshape(mx::transpose(mx::stack(parts, 0), { 1, 0, 2 }), { t, heads * dim });
        const mx::array merged = mx::multiply(mx::reshape(mx::transpose(attended, { 1, 0, 2 }), { t, heads * dim }), mx::sigmoid(gates));
        QVERIFY(maxDifference(gatedMerge(attended, x, begin, stride), merged) < 1e-5f);
        // Copying columns 3 to 28 and adding ones involve no approximation, so both must match
        // exactly.
        QVERIFY(maxDifference(columnRange(x, 3, 29), mx::slice(x, { 0, 3 }, { t, 29 })) == 0.0f);
        QVERIFY(maxDifference(residual(x, mx::ones_like(x)), mx::add(x, mx::array(1.0f))) == 0.0f);
    }

    // silu's and GELU's exponential over the whole range of float32, where they run sixteen values
    // at a time: large inputs of either sign, zero and the rest after the vectors.
    void siluHoldsOverTheWholeRange()
    {
        // Steps of 0.5 from -120 to 120 make 481 values, and the three extra ones bring it to 484:
        // thirty vectors of sixteen and a rest of 4, which holds both zeros and the tiny value.
        const mx::array gate = mx::concatenate({ mx::linspace(-120.0f, 120.0f, 481), mx::array({ 0.0f, -0.0f, 1e-30f }) });
        const mx::array rows = mx::reshape(gate, { 1, -1 });
        const mx::array reference = mx::multiply(rows, mx::sigmoid(rows));
        const mx::array cube = mx::multiply(mx::multiply(rows, rows), rows);
        const mx::array geluReference = mx::multiply(mx::multiply(mx::array(0.5f), rows),
            mx::add(mx::array(1.0f), mx::tanh(mx::multiply(mx::array(0.7978845608f), mx::add(rows, mx::multiply(mx::array(0.044715f), cube))))));
        // The floor of 1 under the divisor makes the error absolute for small results and relative
        // for large ones. At 120 a deviation of about 1.2e-4 is allowed, while values near zero do
        // not blow up the quotient.
        const auto relative = [](const mx::array& ours, const mx::array& expected) {
            return mx::divide(mx::abs(mx::subtract(ours, expected)), mx::maximum(mx::abs(expected), mx::array(1.0f)));
        };
        // A second factor of ones and a bias of zeros reduce the two operations to plain silu and
        // GELU. The larger of the two errors is kept for each input.
        const mx::array error = mx::maximum(relative(swiglu(rows, mx::ones_like(rows)), reference),
            relative(biasGelu(rows, mx::zeros({ rows.shape(1) }), true), geluReference));
        QVERIFY2(maxDifference(error, mx::zeros_like(error)) < 1e-6f, qPrintable(QString::number(maxDifference(error, mx::zeros_like(error)))));
    }

    void prefillEqualsOneTokenSteps_data()
    {
        // Loading with 2 or 4 value heads covers the cases in which each key head serves one and
        // two of them.
        QTest::addColumn<int>("valueHeads");
        QTest::newRow("as many value heads as key heads") << 2;
        QTest::newRow("two value heads per key head") << 4;
    }
    void prefillEqualsOneTokenSteps()
    {
        QFETCH(int, valueHeads);
        // The steps multiply in float32; so does the prompt here (its int8 path has a test of its own).
        const ArithmeticScope arithmetic(PromptArithmetic::float32);
        QTemporaryDir folder;
        const auto model = loadWithValueHeads(folder, valueHeads);
        const std::vector<int> tokens = someTokens(9);

        TextModelCache whole = model->model().makeCache();
        // The last argument asks for the logits of every token, one row each; without it forward
        // returns a single row for the last token, as in the loop below.
        const mx::array all = model->model().forward(tokens, whole, true);
        TextModelCache steps = model->model().makeCache();
        for (size_t i = 0; i < tokens.size(); ++i) {
            const mx::array step = model->model().forward({ tokens[i] }, steps);
            // Picks token i's row and drops its token axis, to get the same shape as the single
            // step.
            const mx::array row = mx::reshape(mx::slice(all, { int(i), 0 }, { int(i) + 1, all.shape(1) }), { all.shape(1) });
            QVERIFY2(maxDifference(step, row) < 1e-3f, qPrintable(QStringLiteral("token %1").arg(i)));
        }
        // The caches agree too: the next token sees the same past.
        QVERIFY(maxDifference(model->model().forward({ 3 }, whole), model->model().forward({ 3 }, steps)) < 1e-3f);
    }

    void decodeStepEqualsTheGraph_data()
    {
        QTest::addColumn<int>("valueHeads");
        QTest::addColumn<int>("prompt");
        QTest::newRow("from an empty cache") << 2 << 0;
        QTest::newRow("after a prompt") << 2 << 5;
        QTest::newRow("two value heads per key head, after a prompt") << 4 << 7;
    }
    // A single token takes the decode step outside mlx's graph; a token given as its embedding
    // takes the graph. Both read and leave the same cache, and the graph goes on from the step's.
    void decodeStepEqualsTheGraph()
    {
        QFETCH(int, valueHeads);
        // The prompt's arithmetic stays as it is, since both caches are filled by it in the same
        // way; only the step has to match the graph's float32.
        QFETCH(int, prompt);
        // The step's int8 products have a test of their own below.
        const ArithmeticScope arithmetic(promptArithmetic(), DecodeArithmetic::float32);
        QTemporaryDir folder;
        const auto model = loadWithValueHeads(folder, valueHeads);
        const TextModel& text = model->model();
        TextModelCache stepped = text.makeCache();
        TextModelCache graphed = text.makeCache();
        if (prompt > 0) {
            // Both caches take the same prompt along the same path, so any later difference comes
            // from the steps themselves. With an empty prompt the first step has to cope with a
            // cache that holds nothing.
            text.forward(someTokens(prompt, 2), stepped);
            text.forward(someTokens(prompt, 2), graphed);
        }
        for (int token : someTokens(6, 3)) {
            // Each side feeds its own cache, so an error in what a step stores grows into the
            // following tokens instead of being reset.
            const mx::array step = text.forward({ token }, stepped);
            const mx::array graph = text.forward(text.embed({ token }), graphed, std::nullopt);
            QCOMPARE(step.shape(), graph.shape());
            QVERIFY2(maxDifference(step, graph) < 1e-4f, qPrintable(QString::number(maxDifference(step, graph))));
        }
        // Both must have counted the prompt and the six steps, for example 5 + 6 = 11.
        QCOMPARE(stepped.offset, graphed.offset);
        // Equal offsets say nothing about the contents, so a further prompt of three tokens reads
        // both caches through the graph.
        const mx::array after = text.forward(someTokens(3, 4), stepped, true);
        QVERIFY(maxDifference(after, text.forward(someTokens(3, 4), graphed, true)) < 1e-4f);
    }

    void chunkedPrefillEqualsOneShot()
    {
        const auto model = load(m_folder.path());
        const std::vector<int> tokens = someTokens(8, 1);
        TextModelCache oneShot = model->model().makeCache();
        // A chunk size of 512 takes the eight tokens at once, while the 3 below forces several
        // chunks, the last one short, with the state carried over between them.
        const mx::array expected = model->prefill(tokens, oneShot, 512);
        TextModelCache chunked = model->model().makeCache();
        const mx::array logits = model->prefill(tokens, chunked, 3);
        // The offset counts tokens and not chunks, so it is 8 however the prompt was split.
        QCOMPARE(chunked.offset, 8);
        QVERIFY(maxDifference(logits, expected) < 1e-3f);
    }

    // A token past either end of the vocabulary is refused, alone (the decode step) or in a prompt.
    void tokensOutsideTheVocabularyAreRefused_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("pastTheEnd");
        QTest::newRow("one token, below") << 1 << false;
        QTest::newRow("one token, past the end") << 1 << true;
        QTest::newRow("a prompt, below") << 4 << false;
        QTest::newRow("a prompt, past the end") << 4 << true;
    }

    void tokensOutsideTheVocabularyAreRefused()
    {
        QFETCH(int, length);
        QFETCH(bool, pastTheEnd);
        const auto model = load(m_folder.path());
        std::vector<int> tokens = someTokens(length);
        // The vocabulary's size is the first id past the end, as valid ids run from 0 to one below
        // it. The bad token is the last, so in a prompt it follows three good ones.
        tokens.back() = pastTheEnd ? model->model().config().vocabularySize : -1;
        TextModelCache cache = model->model().makeCache();
        // Evaluating inside the check lets the refusal come either from the call or from the
        // evaluation of its result.
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, mx::eval(model->model().forward(tokens, cache)));
    }

    // What a prompt leaves in the cache holds no more memory than its own values: a view of the
    // prompt's projections would keep all of them alive (megabytes a layer at full size).
    void promptLeavesACacheOfItsOwnSize()
    {
        const auto model = load(m_folder.path());
        TextModelCache cache = model->model().makeCache();
        // Evaluating the logits runs the prompt; until then the cache holds unevaluated arrays
        // with no buffers to measure.
        mx::eval(model->prefill(someTokens(200), cache, 512));
        int convolutionStates = 0;
        for (const TextModelCache::Layer& layer : cache.layers) {
            // Not every kind of layer keeps a convolution state, so the field is optional.
            if (!layer.conv)
                continue;
            ++convolutionStates;
            mx::eval(*layer.conv);
            // buffer_size is the whole allocation behind the array and nbytes only its own values.
            // A view into a larger array shows up as a big gap; 4096 bytes of slack are allowed.
            QVERIFY2(layer.conv->buffer_size() <= layer.conv->nbytes() + 4096,
                qPrintable(QStringLiteral("%1 bytes held for %2").arg(layer.conv->buffer_size()).arg(layer.conv->nbytes())));
        }
        // Without this the test would pass on a cache in which no layer had been looked at.
        QVERIFY(convolutionStates > 0);
    }

    // The float32 prompt against mlx-lm's logits, and the greedy reply decoded as the app does (in
    // int8 or int16 where the processor can). This random model turns the smallest change of its
    // input into a thousand times larger one of its logits (float32's own rounding moves them by
    // 1e-3), so the int8 prompt is held to the float32 one below instead.
    void matchesTheReferenceImplementation()
    {
        // The logits compared below come from the prompt alone, so they are float32; the int8
        // asked for here touches only the greedy steps.
        const ArithmeticScope arithmetic(PromptArithmetic::float32, DecodeArithmetic::int8);
        const QJsonObject golden = QJsonDocument::fromJson(readFile(QStringLiteral(RUNTIME_TEST_DATA "/model-golden.json"))).object();
        std::vector<int> prompt;
        for (const QJsonValue& id : golden.value(QStringLiteral("prompt")).toArray())
            prompt.push_back(id.toInt());
        const auto model = load(m_folder.path());
        TextModelCache cache = model->model().makeCache();
        mx::array logits = model->model().forward(prompt, cache, true);
        mx::eval(logits);
        // The stored logits cover selected prompt positions: rows[i] says which token the i-th
        // stored row belongs to.
        const QJsonArray rows = golden.value(QStringLiteral("rows")).toArray();
        const QJsonArray expected = golden.value(QStringLiteral("logits")).toArray();
        QCOMPARE(expected.size(), rows.size());
        float worst = 0;
        for (int i = 0; i < rows.size(); ++i) {
            const QJsonArray row = expected.at(i).toArray();
            QCOMPARE(row.size(), qsizetype(logits.shape(1)));
            // The logits lie row after row, each as long as the vocabulary, so position p starts
            // at p times that length.
            const float* ours = logits.data<float>() + size_t(rows.at(i).toInt()) * size_t(row.size());
            for (int j = 0; j < row.size(); ++j)
                worst = std::max(worst, std::abs(ours[j] - float(row.at(j).toDouble())));
        }
        QVERIFY2(worst < 2e-3f, qPrintable(QString::number(worst)));

        // The first cache has already taken in the prompt, so the greedy run starts from an empty
        // one.
        TextModelCache greedyCache = model->model().makeCache();
        mx::array step = model->model().forward(prompt, greedyCache);
        QJsonArray greedy;
        for (int i = 0; i < golden.value(QStringLiteral("greedy")).toArray().size(); ++i) {
            // The tokens are compared as ids, so small shifts in the logits are harmless as long
            // as the largest stays the largest. Each chosen token becomes the next input, so one
            // wrong choice changes those after it.
            const int token = mx::argmax(step).item<int>();
            greedy.append(token);
            step = model->model().forward({ token }, greedyCache);
        }
        QCOMPARE(greedy, golden.value(QStringLiteral("greedy")).toArray());
    }

    // The prompt on the tiles or in int8, and the decode in int8 or int16, stay close to float32:
    // near logits for every prompt token and decoded step, and the same greedy reply.
    void fastArithmeticsFollowFloat32_data()
    {
        QTest::addColumn<int>("prompt");
        QTest::addColumn<int>("decode");
        QTest::newRow("bfloat16 tiles prompt") << int(PromptArithmetic::bfloat16Tiles) << int(DecodeArithmetic::float32);
        QTest::newRow("int8 prompt") << int(PromptArithmetic::int8) << int(DecodeArithmetic::float32);
        QTest::newRow("int16 prompt") << int(PromptArithmetic::int16) << int(DecodeArithmetic::float32);
        QTest::newRow("int8 decode") << int(PromptArithmetic::float32) << int(DecodeArithmetic::int8);
        QTest::newRow("int16 decode") << int(PromptArithmetic::float32) << int(DecodeArithmetic::int16);
    }
    void fastArithmeticsFollowFloat32()
    {
        QFETCH(int, prompt);
        QFETCH(int, decode);
        if (PromptArithmetic(prompt) == PromptArithmetic::bfloat16Tiles && !TileMatmul::available())
            QSKIP("the processor has no matrix tiles");
        {
            // The scope is closed before the runs: it exists only to find out whether the
            // processor accepts this decode arithmetic.
            const ArithmeticScope probe(PromptArithmetic::float32, DecodeArithmetic(decode));
            if (decodeArithmetic() != DecodeArithmetic(decode))
                QSKIP("the processor lacks this arithmetic's instructions");
        }
        const auto model = load(m_folder.path());
        const std::vector<int> tokens = someTokens(40, 5);
        // The prompt's logits and those of each greedy step after it.
        const auto run = [&](PromptArithmetic promptPath, DecodeArithmetic decodePath, std::vector<int>& greedy) {
            // Each run sets its own arithmetic and cache, and the scope ends with it, so the
            // float32 run and the fast one do not influence each other.
            const ArithmeticScope scope(promptPath, decodePath);
            TextModelCache cache = model->model().makeCache();
            mx::array logits = model->model().forward(tokens, cache, true);
            mx::eval(logits);
            // The first greedy token is chosen from the logits of the prompt's last token, so its
            // row is cut out of the full set.
            mx::array step = mx::reshape(mx::slice(logits, { int(tokens.size()) - 1, 0 }, { int(tokens.size()), logits.shape(1) }), { logits.shape(1) });
            // Collects 40 rows for the prompt and one for each of 8 steps, 48 in all, so that one
            // comparison covers both phases.
            std::vector<mx::array> rows { logits };
            for (int i = 0; i < 8; ++i) {
                greedy.push_back(mx::argmax(step).item<int>());
                step = model->model().forward({ greedy.back() }, cache);
                rows.push_back(mx::reshape(step, { 1, logits.shape(1) }));
            }
            return mx::concatenate(rows, 0);
        };
        std::vector<int> floatTokens;
        std::vector<int> fastTokens;
        const mx::array floatLogits = run(PromptArithmetic::float32, DecodeArithmetic::float32, floatTokens);
        const mx::array fastLogits = run(PromptArithmetic(prompt), DecodeArithmetic(decode), fastTokens);
        // The limit of 5e-2 is wide because the generated model amplifies rounding strongly. Both
        // runs feed on their own greedy tokens, so the later rows are comparable only while the
        // replies agree, which the next line checks.
        QVERIFY2(maxDifference(fastLogits, floatLogits) < 5e-2f, qPrintable(QString::number(maxDifference(fastLogits, floatLogits))));
        QCOMPARE(fastTokens, floatTokens);
    }

    void loadsShardedAndBfloat16Files()
    {
        QTemporaryDir folder;
        GeneratedModel shape;
        shape.sharded = true;
        shape.bfloat16 = true;
        shape.write(folder.path());
        // Makes sure the generator really wrote two shards; a single file would load as well and
        // leave the sharded path untested.
        QVERIFY(QFile::exists(folder.filePath(QStringLiteral("model-00002-of-00002.safetensors"))));
        const auto model = load(folder.path());
        TextModelCache cache = model->model().makeCache();
        const mx::array bf16 = model->model().forward(someTokens(4), cache);
        // The reference is the default model, a single file, and takes the same tokens into a
        // fresh cache of its own.
        const auto reference = load(m_folder.path());
        TextModelCache referenceCache = reference->model().makeCache();
        // Rounding the scales to bfloat16 moves the logits a little, not more.
        QVERIFY(maxDifference(bf16, reference->model().forward(someTokens(4), referenceCache)) < 0.5f);
    }
};

QTEST_GUILESS_MAIN(tst_TextModel)
#include "tst_TextModel.moc"
