#pragma once

#include <QFile>
#include <QString>

#include <map>
#include <string>
#include <vector>

// One safetensors file read tensor by tensor straight into plain float32 buffers, without mlx (a
// small network's weights need no arrays). Every failure is a ModelLoadError naming the file.
class SafetensorsFile {
public:
    // Reads and checks the header: every tensor's extent must lie inside the file.
    explicit SafetensorsFile(const QString& path);

    bool contains(const std::string& name) const { return m_tensors.count(name) > 0; }
    // The float32 tensor with that name and shape, in row-major order.
    std::vector<float> floats(const std::string& name, const std::vector<qint64>& shape);
    // The shape of a tensor, empty when there is none of that name.
    std::vector<qint64> shape(const std::string& name) const;

private:
    struct Tensor {
        QString dtype;
        std::vector<qint64> shape;
        qint64 begin = 0;
        qint64 end = 0;
    };
    [[noreturn]] void fail(const QString& problem) const;

    QString m_path;
    QFile m_file;
    qint64 m_dataStart = 0;
    std::map<std::string, Tensor> m_tensors;
};
